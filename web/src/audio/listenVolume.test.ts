import { describe, expect, it } from 'vitest';
import { clampListenVolume, layerVolumes, normaliseListenVolumes, peerListenVolume, peerMuted, withListenVolume, type PeerAudioState } from './listenVolume';

describe('listen volumes', () => {
  it.each<[number, [number, number, number]]>([
    [0, [0, 0, 0]],
    [50, [0.5, 0, 0]],
    [100, [1, 0, 0]],
    [150, [1, 0.5, 0]],
    [250, [1, 1, 0.5]],
    [300, [1, 1, 1]],
    [450, [1, 1, 1]],
  ])('%i %% plays the layers at %j', (pct, volumes) => {
    expect(layerVolumes(pct)).toEqual(volumes);
  });

  it.each<[unknown, number]>([
    [NaN, 50],
    ['80', 50],
    [Infinity, 50],
    [-5, 0],
    [300.7, 300],
    [149.5, 150],
  ])('clamps %j to %i', (value, volume) => {
    expect(clampListenVolume(value)).toBe(volume);
  });

  it('normalises a server map: blank keys, non-numbers and 50 are dropped', () => {
    expect(normaliseListenVolumes({ '  ': 80, u3: 'x', u4: 300.7, ' u5 ': 20, u6: 50, u7: 49.6 })).toEqual({ u4: 300, u5: 20 });
    for (const junk of [null, [1, 2], 'x', 3]) expect(normaliseListenVolumes(junk)).toEqual({});
    expect(withListenVolume({ u1: 80 }, 'u1', 50)).toEqual({});
    expect(withListenVolume({}, 'u2', 150)).toEqual({ u2: 150 });
  });

  const state = (over: Partial<PeerAudioState> = {}): PeerAudioState => ({
    selfDeafened: false,
    peerVolumeByUser: { u1: 150 },
    users: [
      { id: 'u1', muted: false, deafened: false },
      { id: 'u2', muted: true, deafened: false },
      { id: 'u3', muted: false, deafened: true },
    ],
    isBlocked: () => false,
    ...over,
  });

  it.each<[string, Partial<PeerAudioState>, string, number, boolean]>([
    ['a stored volume', {}, 'u1', 150, false],
    ['the default volume', {}, 'u4', 50, false],
    ['a muted user is silenced', {}, 'u2', 50, true],
    ['a deafened user is silenced', {}, 'u3', 50, true],
    ['own deafen silences everyone', { selfDeafened: true }, 'u1', 150, true],
    ['a blocked user: volume 0 and muted', { isBlocked: (id) => id === 'u1' }, 'u1', 0, true],
  ])('peer rules: %s', (_why, over, userId, volume, muted) => {
    expect(peerListenVolume(state(over), userId)).toBe(volume);
    expect(peerMuted(state(over), userId)).toBe(muted);
  });
});
