import { describe, expect, it } from 'vitest';
import { detectorStep, elapsed, fnv1a, mediaStatusText, freshDetector, groupColour, groupHsl, hslToHex, incomingCandidate, OWN_DETECTOR, REMOTE_DETECTOR, rms, type DetectorParams } from './callRules';
import type { IncomingDMCall, IncomingGroupCall } from './store';

describe('group colour', () => {
  it.each([
    ['', 0x811c9dc5],
    ['a', 0xe40c292c],
    ['foobar', 0xbf9cf968],
  ])('FNV-1a of %j is the published vector', (input, hash) => {
    expect(fnv1a(input)).toBe(hash);
  });

  it.each([
    [0, 100, 50, '#ff0000'],
    [120, 100, 25, '#008000'],
    [240, 100, 50, '#0000ff'],
    [0, 0, 100, '#ffffff'],
  ])('hsl(%i, %i%%, %i%%) is %s', (h, s, l, hex) => {
    expect(hslToHex(h, s, l)).toBe(hex);
  });

  it('a group named "x" always gets the same colour, from its hash', () => {
    const h = fnv1a('x');
    expect(groupHsl(null, 'x')).toEqual({ hue: h % 360, saturation: 68 + ((h >>> 9) % 18), lightness: 42 + ((h >>> 17) % 14) });
    expect(groupColour(null, 'x')).toMatch(/^#[0-9a-f]{6}$/);
    expect(groupColour(null, 'x')).toBe(groupColour(null, 'x'));
    // the id wins over the title; nothing at all reads as "group-chat"
    expect(groupColour('x', 'other')).toBe(groupColour(null, 'x'));
    expect(groupColour(null, null)).toBe(groupColour('group-chat'));
  });

  it('a hue inside 15..48 is moved on by 37 until it leaves the band', () => {
    let i = 0;
    while (fnv1a(`seed${i}`) % 360 < 15 || fnv1a(`seed${i}`) % 360 > 48) i++;
    const seed = `seed${i}`;
    const raw = fnv1a(seed) % 360;
    let expected = (raw + 37) % 360;
    while (expected >= 15 && expected <= 48) expected = (expected + 37) % 360;
    expect(groupHsl(seed).hue).toBe(expected);
    expect(groupHsl(seed).hue < 15 || groupHsl(seed).hue > 48).toBe(true);
  });
});

describe('incoming candidate', () => {
  const dm = (id: string, receivedAt: number): IncomingDMCall => ({ callId: id, conversationId: 'c', callerId: 'u', callerName: 'Alice', callerAvatar: null, mediaType: 'audio', privacyMode: false, receivedAt });
  const group = (id: string, receivedAt: number, shouldNotify = true): IncomingGroupCall => ({ callId: id, groupChatId: id, initiatorId: 'u', initiatorName: 'Bob', mediaType: 'audio', receivedAt, shouldNotify });

  it.each([
    ['same millisecond: the direct call', { a: dm('a', 5) }, { g: group('g', 5) }, 'a'],
    ['a newer group call wins', { a: dm('a', 5) }, { g: group('g', 6) }, 'g'],
    ['the newest direct call', { a: dm('a', 5), b: dm('b', 9) }, {}, 'b'],
    ['a group call that does not notify is no candidate', {}, { g: group('g', 9, false) }, null],
    ['nothing', {}, {}, null],
  ])('%s', (_name, dms, groups, expected) => {
    expect(incomingCandidate(dms, groups)?.call.callId ?? null).toBe(expected);
  });
});

it.each([
  [0, '0:00'],
  [5_400, '0:05'],
  [65_000, '1:05'],
  [3_600_000, '60:00'],
])('elapsed %i ms reads %s', (ms, textValue) => {
  expect(elapsed(ms)).toBe(textValue);
});

describe('speaking detector on fixed frames', () => {
  const sine = (amplitude: number) => Array.from({ length: 512 }, (_, i) => amplitude * Math.sin((2 * Math.PI * i) / 32));
  const silence = () => new Array(512).fill(0);
  const run = (frames: number[][], params: DetectorParams) => {
    let state = freshDetector();
    return frames.map((f) => (state = detectorStep(state, rms(f), params)).speaking);
  };

  it.each([
    ['own', OWN_DETECTOR, 2, 4],
    ['remote', REMOTE_DETECTOR, 3, 6],
  ] as const)('%s: speaking after %i loud frames, still speaking for %i quiet frames, then silent', (_name, params, toStart, toStop) => {
    const loud = Array.from({ length: 10 }, () => sine(0.2));
    const quiet = Array.from({ length: 60 }, silence);
    const out = run([...loud, ...quiet], params);
    expect(out.slice(0, toStart - 1).every((s) => !s)).toBe(true);
    expect(out[toStart - 1]).toBe(true);
    expect(out.slice(toStart, 10).every(Boolean)).toBe(true);
    // a quiet frame counts only once the smoothed level has fallen; at least `toStop` of them
    expect(out.slice(10, 10 + toStop).every(Boolean)).toBe(true);
    expect(out.at(-1)).toBe(false);
  });

  it('a steady hum becomes the noise floor: no speaking from a constant level', () => {
    const out = run(Array.from({ length: 400 }, () => sine(0.0005)), OWN_DETECTOR);
    expect(out.slice(-100).some(Boolean)).toBe(false);
  });

  it('silence never speaks', () => {
    expect(run(Array.from({ length: 20 }, silence), REMOTE_DETECTOR).some(Boolean)).toBe(false);
  });
});

it.each([
  ['Connected', 'LiveKit Connected'],
  ['Reconnecting', 'LiveKit Reconnecting...'],
  ['Connecting', 'LiveKit Connecting...'],
  ['Disconnected', 'LiveKit Disconnected'],
  ['No media server', 'No media server'],
])('the media status %j reads %j', (label, line) => {
  expect(mediaStatusText(label)).toBe(line);
});
