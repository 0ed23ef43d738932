import { describe, expect, it } from 'vitest';
import { callBars } from './CallLayer';
import { tileStatus } from './CallTile';
import { initialBox, moveBox, resizeBox, type Box } from './FloatingShareWindow';
import { groupHeader } from './GroupCallPanel';

const view = { width: 1280, height: 800 };

describe('floating share window', () => {
  it.each([
    [1280, { left: 896, top: 96, width: 360, height: 220 }],
    [300, { left: 24, top: 96, width: 360, height: 220 }],
    [null, { left: 24, top: 96, width: 360, height: 220 }],
  ])('at a window %s px wide it starts at %o', (width, box) => {
    expect(initialBox(width)).toEqual(box);
  });

  it.each([
    ['inside', 10, 20, { left: 110, top: 120 }],
    ['past the top-left', -500, -500, { left: 0, top: 0 }],
    ['past the bottom-right', 5_000, 5_000, { left: 920, top: 580 }],
  ])('a drag %s stays in the window', (_name, dx, dy, at) => {
    expect(moveBox({ left: 100, top: 100, width: 360, height: 220 }, dx, dy, view)).toMatchObject(at);
  });

  const box: Box = { left: 400, top: 300, width: 360, height: 220 };
  it.each([
    ['top-left, shrinking past the minimum', 'top-left', 500, 500, { left: 480, top: 340, width: 280, height: 180 }],
    ['top-left, past the window', 'top-left', -1_000, -1_000, { left: 0, top: 0, width: 760, height: 520 }],
    ['bottom-left, growing past the bottom', 'bottom-left', -20, 1_000, { left: 380, top: 300, width: 380, height: 500 }],
    ['bottom-left, shrinking past the minimum', 'bottom-left', 300, -300, { left: 480, top: 300, width: 280, height: 180 }],
  ] as const)('resized from the %s', (_name, corner, dx, dy, expected) => {
    expect(resizeBox(box, corner, dx, dy, view)).toEqual(expected);
  });
});

describe('tile status, first rule that holds', () => {
  const base = { sharing: false, deafened: false, muted: false, speaking: false };
  it.each([
    [{ sharing: true, deafened: true, muted: true }, 'connected', 'Live'],
    [{ deafened: true, muted: true }, 'connected', 'Deafened'],
    [{ muted: true, speaking: true }, 'connecting', 'Muted'],
    [{ speaking: true }, 'reconnecting', 'Connecting…'],
    [{ speaking: true }, 'connected', 'Speaking'],
    [{}, 'connected', 'Connected'],
  ])('%o while %s: %s', (flags, connection, status) => {
    expect(tileStatus({ ...base, ...flags }, connection)).toBe(status);
  });
});

it('the group call header reads status • m:ss • media call', () => {
  expect(groupHeader('Connected', 5_400, 'audio')).toBe('Connected • 0:05 • audio call');
});

describe('call bars', () => {
  const none = { dmActive: false, anyActive: false, inView: false, mobile: false, voiceBarShown: false };
  it.each([
    ['nothing active', none, { directBarBottom: null, shareWindow: false, rejoin: true }],
    ['nothing active, the voice bar on screen', { ...none, voiceBarShown: true }, { directBarBottom: null, shareWindow: false, rejoin: false }],
    ['a direct call out of view on desktop', { ...none, dmActive: true, anyActive: true }, { directBarBottom: null, shareWindow: true, rejoin: false }],
    ['a direct call out of view on mobile', { ...none, dmActive: true, anyActive: true, mobile: true }, { directBarBottom: 20, shareWindow: true, rejoin: false }],
    ['the same above the voice bar', { ...none, dmActive: true, anyActive: true, mobile: true, voiceBarShown: true }, { directBarBottom: 84, shareWindow: true, rejoin: false }],
    ['a direct call in view on mobile', { ...none, dmActive: true, anyActive: true, mobile: true, inView: true }, { directBarBottom: null, shareWindow: false, rejoin: false }],
    ['a group call out of view on mobile', { ...none, anyActive: true, mobile: true }, { directBarBottom: null, shareWindow: true, rejoin: false }],
  ])('%s', (_name, input, placement) => {
    expect(callBars(input)).toEqual(placement);
  });
});
