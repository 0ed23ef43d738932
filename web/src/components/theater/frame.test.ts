import { describe, expect, it } from 'vitest';
import { clampPipFrame, defaultPipFrame, pipHeight } from './frame';

describe('the floating frame', () => {
  it('starts at the top right, 360 wide', () => {
    expect(defaultPipFrame(1280)).toEqual({ x: 904, y: 16, width: 360 });
  });

  it.each([
    ['inside stays', { x: 100, y: 100, width: 360 }, 1280, 800, { x: 100, y: 100, width: 360 }],
    ['past the bottom right stops 8 px in', { x: 5000, y: 5000, width: 360 }, 1280, 800, { x: 1280 - 368, y: 800 - pipHeight(360) - 8, width: 360 }],
    ['past the top left stops 8 px in', { x: -50, y: -50, width: 360 }, 1280, 800, { x: 8, y: 8, width: 360 }],
    ['never narrower than 220', { x: 10, y: 10, width: 50 }, 1280, 800, { x: 10, y: 10, width: 220 }],
    ['never wider than 720', { x: 10, y: 10, width: 2000 }, 1920, 1080, { x: 10, y: 10, width: 720 }],
    ['a narrow window keeps 8 px each side', { x: 0, y: 0, width: 720 }, 400, 600, { x: 8, y: 8, width: 384 }],
    ['a tiny window counts as 320 × 240', { x: 0, y: 0, width: 220 }, 100, 100, { x: 8, y: 8, width: 220 }],
  ])('%s', (_name, frame, w, h, expected) => {
    const out = clampPipFrame(frame, w, h);
    expect(out).toEqual(expected);
    expect(out.width).toBeGreaterThanOrEqual(220);
    expect(out.x + out.width).toBeLessThanOrEqual(Math.max(320, w) - 8);
    expect(out.y + pipHeight(out.width)).toBeLessThanOrEqual(Math.max(240, h) - 8);
  });
});
