import { describe, expect, it } from 'vitest';
import { FramePacer, FreshFrames, nextSignalingState, receivesFromRemote } from './rules';
import { FrameCollector, mixDown, PcmRing } from './worklets/pcmRing.js';
import { streamsByMid } from './sdp';

describe('signaling state', () => {
  it.each([
    ['stable', 'local', 'offer', 'have-local-offer'],
    ['have-local-offer', 'remote', 'answer', 'stable'],
    ['stable', 'remote', 'offer', 'have-remote-offer'],
    ['have-remote-offer', 'local', 'answer', 'stable'],
    ['have-local-offer', 'local', 'offer', 'have-local-offer'],
    ['have-local-offer', 'local', 'rollback', 'stable'],
    ['have-remote-offer', 'local', 'pranswer', 'have-local-pranswer'],
    ['have-local-pranswer', 'local', 'answer', 'stable'],
    // steps a connection must refuse
    ['stable', 'local', 'answer', null],
    ['stable', 'remote', 'answer', null],
    ['have-local-offer', 'remote', 'offer', null],
    ['have-remote-offer', 'local', 'offer', null],
    ['have-remote-offer', 'remote', 'rollback', 'stable'],
    ['have-local-offer', 'remote', 'rollback', null],
    ['closed', 'local', 'offer', null],
  ] as const)('%s + %s %s → %s', (state, side, type, next) => {
    expect(nextSignalingState(state, side, type)).toBe(next);
  });
});

describe('which sections carry media to us', () => {
  it.each([
    ['sendonly', 'recvonly', true],
    ['sendrecv', 'sendrecv', true],
    ['sendonly', 'sendonly', false],
    ['recvonly', 'recvonly', false],
    ['inactive', 'recvonly', false],
    ['sendrecv', 'inactive', false],
  ] as const)('remote %s, local %s → %s', (remote, local, expected) => {
    expect(receivesFromRemote(remote, local)).toBe(expected);
  });
});

describe('the remote audio ring', () => {
  const frame = (value: number, n = 960) => new Int16Array(n).fill(value);

  it('stays silent until the preroll gathered, then plays in order and starts over after running dry', () => {
    const ring = new PcmRing(48000, 1920, 9600);
    const out = new Float32Array(128);
    ring.push(frame(16384));
    expect(ring.pull(out)).toBe(false);
    expect(out.every((s) => s === 0)).toBe(true);
    ring.push(frame(-16384));
    expect(ring.pull(out)).toBe(true);
    expect(out[0]).toBeCloseTo(0.5);
    for (let i = 0; i < 14; i++) ring.pull(out); // 15 × 128 = 1920 samples: all of it
    expect(ring.available).toBe(0);
    expect(out[127]).toBeCloseTo(-0.5);
    ring.pull(out);
    expect(ring.underruns).toBe(1);
    ring.push(frame(100));
    expect(ring.pull(out)).toBe(false); // gathering again
  });

  it('gathers more before playing again each time it ran dry, up to its bound', () => {
    const ring = new PcmRing(48000, 1920, 9600, 3840);
    const out = new Float32Array(1920);
    const prerolls = [];
    for (let i = 0; i < 4; i++) {
      while (!ring.pull(out)) ring.push(frame(1));
      prerolls.push(ring.available + 1920);
      while (ring.available > 0) ring.pull(out);
      ring.pull(out); // dry
    }
    expect(prerolls).toEqual([1920, 2880, 3840, 3840]);
    expect(ring.underruns).toBe(4);
  });

  it('brings the delay back down once frames come steadily again', () => {
    const ring = new PcmRing(48000, 1920, 24000, 5760, 9600);
    const out = new Float32Array(960);
    for (let i = 0; i < 6; i++) ring.push(frame(1)); // a burst: 120 ms gathered before playing
    ring.preroll = 5760; // as after a few bursts
    const delays = [];
    for (let second = 0; second < 12; second++) {
      for (let k = 0; k < 10; k++) {
        ring.pull(out);
        ring.push(frame(1)); // then steady: one frame in for each frame out
      }
      delays.push(ring.available);
    }
    expect(ring.underruns).toBe(0);
    expect(delays[0]).toBe(5760);
    expect(Math.max(...delays.slice(-3))).toBeLessThanOrEqual(1920 + 960);
    expect(ring.preroll).toBe(1920);
  });

  it('cuts a backlog back to the preroll so delay does not build up', () => {
    const ring = new PcmRing(48000, 1920, 9600);
    for (let i = 0; i < 11; i++) ring.push(frame(i)); // 10,560 samples
    expect(ring.available).toBe(1920);
    expect(ring.dropped).toBe(10560 - 1920);
    const out = new Float32Array(128);
    ring.pull(out);
    expect(out[0]).toBeCloseTo(9 / 32768); // the newest audio is what is kept
  });
});

describe('the local audio tap', () => {
  it('mixes channels down and collects 20 ms frames of clipped 16-bit samples', () => {
    const frames: Int16Array[] = [];
    const collector = new FrameCollector(960, (f: Int16Array) => frames.push(f));
    const block = new Float32Array(128);
    mixDown([new Float32Array(128).fill(1), new Float32Array(128).fill(0.5)], block);
    expect(block[0]).toBeCloseTo(0.75);
    mixDown([new Float32Array(128).fill(2)], block);
    for (let i = 0; i < 8; i++) collector.add(block);
    expect(frames).toHaveLength(1);
    expect(frames[0][0]).toBe(32767);
    expect(frames[0][959]).toBe(32767);
    mixDown([], block);
    expect(block.every((s) => s === 0)).toBe(true);
  });
});

describe('streams of a remote description', () => {
  it('reads each section mid, direction and msid', () => {
    const sdp = [
      'v=0', 'o=- 1 2 IN IP4 127.0.0.1', 's=-', 't=0 0',
      'm=audio 9 UDP/TLS/RTP/SAVPF 111', 'a=mid:0', 'a=sendonly', 'a=msid:PA_one|TR_a TR_a',
      'm=video 9 UDP/TLS/RTP/SAVPF 96', 'a=mid:1', 'a=inactive',
      'm=application 9 UDP/DTLS/SCTP webrtc-datachannel', 'a=mid:2',
    ].join('\r\n');
    const sections = streamsByMid(sdp);
    expect(sections.get('0')).toEqual({ mid: '0', kind: 'audio', direction: 'sendonly', streamIds: ['PA_one|TR_a'], trackId: 'TR_a' });
    expect(sections.get('1')?.direction).toBe('inactive');
    expect(sections.get('1')?.streamIds).toEqual([]);
    expect(sections.get('2')?.kind).toBe('application');
  });
});

describe('pacing a video source to the sender\'s rate', () => {
  /** Frames taken in `seconds` of a source at `sourceFps` with a little jitter, paced to `fps`. */
  const taken = (sourceFps: number, fps: number | undefined, seconds = 10) => {
    const pacer = new FramePacer();
    let count = 0;
    for (let i = 0; i < sourceFps * seconds; i++) {
      const now = (i * 1000) / sourceFps + (i % 3) * 2;
      if (pacer.due(now, fps)) {
        pacer.take(now, fps);
        count++;
      }
    }
    return count / seconds;
  };
  it.each([
    // source, asked, frames a second at most / at least
    [60, 30, 30.1, 29.5],
    [37, 30, 30.1, 27],
    [44, 30, 30.1, 27],
    [31, 30, 30.1, 27],
    [25, 30, 25, 25],
    [60, 15, 15.1, 14.5],
    [60, undefined, 60, 60],
    [60, 0, 60, 60],
  ])('a %s fps source asked for %s', (source, fps, most, least) => {
    const rate = taken(source, fps);
    expect(rate).toBeLessThanOrEqual(most);
    expect(rate).toBeGreaterThanOrEqual(least);
  });

  it('a frame not taken (the encoder was busy) does not spend the slot', () => {
    const pacer = new FramePacer();
    expect(pacer.due(0, 30)).toBe(true);
    expect(pacer.due(10, 30)).toBe(true);
    pacer.take(10, 30);
    expect(pacer.due(20, 30)).toBe(false);
    expect(pacer.due(40, 30)).toBe(true);
  });
});

describe('frames not yet taken', () => {
  it('takes each frame once, whichever look sees it first, and counts the ones skipped', () => {
    const fresh = new FreshFrames();
    // frame callback, then the timer before the next frame, then a frame the callbacks missed, then two at once
    expect([5, 5, 6, 6, 8].map((count) => fresh.take(count))).toEqual([1, 0, 1, 0, 2]);
  });

  it('starts over with a new stream, and takes every look where the engine counts nothing', () => {
    const fresh = new FreshFrames();
    expect([40, 41, 2, 3].map((count) => fresh.take(count))).toEqual([1, 1, 1, 1]);
    expect([undefined, undefined].map((count) => fresh.take(count))).toEqual([1, 1]);
  });
});
