import { describe, expect, it } from 'vitest';
import { formatElapsed, liveTitle } from './VoiceRows';

describe('voice row texts', () => {
  it.each<[number, string]>([
    [0, '0:00'],
    [-5_000, '0:00'],
    [59_999, '0:59'],
    [61_000, '1:01'],
    [3_599_000, '59:59'],
    [3_600_000, '1:00:00'],
    [36_061_000, '10:01:01'],
  ])('%i ms reads %s', (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });

  it('counts live streams', () => {
    expect(liveTitle(1)).toBe('1 live stream in this voice channel');
    expect(liveTitle(3)).toBe('3 live streams in this voice channel');
  });
});
