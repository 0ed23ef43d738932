import { describe, expect, it } from 'vitest';
import { FrameSchedule } from './frameSchedule';

// samples at 48 kHz: 20 ms frames, a 15 ms lead, restart under 3 ms, drop over 60 ms, a look every second
const FRAME = 960;
const times = { lead: 720, minLead: 144, maxLead: 2880, window: 48_000 };

/** Places frames arriving at the given clock readings; answers where each went (null: dropped) and what was cut. */
function run(arrivals: number[], schedule = new FrameSchedule(times)) {
  const placed = arrivals.map((now) => schedule.place(now, FRAME));
  return { schedule, at: placed.map((p) => p?.at ?? null), skip: placed.map((p) => p?.skip ?? 0) };
}

describe('FrameSchedule', () => {
  it('plays frames that come on time back to back, a lead ahead of the first', () => {
    // arrivals wobble by up to 4 ms around every 20 ms
    const { at, schedule } = run([0, 960 + 150, 1920 - 190, 2880 + 100, 3840]);
    expect(at).toEqual([720, 1680, 2640, 3600, 4560]);
    expect(schedule.dropped + schedule.restarts).toBe(0);
  });

  it('starts anew, a lead ahead, after a frame that comes too late to follow', () => {
    // the third frame comes 14 ms late: 1 ms before it would have had to play
    const { at, schedule } = run([0, 960, 1920 + 720 - 48, 3840]);
    expect(at).toEqual([720, 1680, 2592 + 720, 2592 + 720 + 960]);
    expect(schedule.restarts).toBe(1);
  });

  it('drops a backlog beyond the longest wait', () => {
    // after a late frame, six come at once: those that would start more than 60 ms ahead are dropped
    const { at, schedule } = run([0, 5000, 5000, 5000, 5000, 5000, 5000]);
    expect(at).toEqual([720, 5720, 6680, 7640, null, null, null]);
    expect(schedule.dropped).toBe(3 * FRAME);
  });

  it('cuts what a whole window found waiting beyond the lead from the start of the next frame', () => {
    // after the first frame the stream runs 10 ms deeper than the lead, for over two seconds
    const arrivals = [0];
    for (let i = 1; i < 120; i++) arrivals.push(i * FRAME - 480);
    const { at, skip, schedule } = run(arrivals);
    // the first window saw the stream's start at the lead; the second cuts the 10 ms once
    expect(skip.flatMap((x, i) => (x ? [[i, x]] : []))).toEqual([[100, 480]]);
    expect(schedule.dropped).toBe(480);
    expect(at[101]).toBe(at[100]! + FRAME - 480);
    expect(at[119]! - arrivals[119]).toBe(720);
  });
});
