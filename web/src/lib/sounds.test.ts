import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { SOUND_ASSETS, SOUND_NAMES, buildSoundTable, soundUrlsOf } from './sounds';

const soundsDir = fileURLToPath(new URL('../assets/sounds/', import.meta.url));

describe('sound files', () => {
  it('every sound name has an Ogg Vorbis and an MP3 file, and nothing else is in the table', () => {
    expect(SOUND_NAMES).toHaveLength(18);
    expect(Object.keys(SOUND_ASSETS).sort()).toEqual([...SOUND_NAMES].sort());
    for (const name of SOUND_NAMES) {
      expect(decodeURIComponent(SOUND_ASSETS[name].ogg ?? ''), name).toMatch(new RegExp(`/${name}\\.ogg$`));
      expect(decodeURIComponent(SOUND_ASSETS[name].mp3 ?? ''), name).toMatch(new RegExp(`/${name}\\.mp3$`));
    }
    expect(soundUrlsOf(SOUND_ASSETS)).toHaveLength(36);
  });

  it.each(SOUND_NAMES)('"%s" files are real, small Ogg Vorbis and MP3 streams', (name) => {
    const ogg = readFileSync(`${soundsDir}${name}.ogg`);
    expect(ogg.subarray(0, 4).toString('latin1')).toBe('OggS');
    expect(ogg.includes(Buffer.from('\x01vorbis', 'latin1'))).toBe(true);
    const mp3 = readFileSync(`${soundsDir}${name}.mp3`);
    const id3 = mp3.subarray(0, 3).toString('latin1') === 'ID3';
    expect(id3 || (mp3[0] === 0xff && (mp3[1] & 0xe0) === 0xe0)).toBe(true);
    expect(ogg.length + mp3.length).toBeLessThan(64 * 1024);
  });
});

describe('buildSoundTable', () => {
  it('keys files by their base name (blanks kept), ignores unknown names and other types', () => {
    const table = buildSoundTable({
      '../assets/sounds/User Moved.ogg': '/a/User Moved-1.ogg',
      '../assets/sounds/User Moved.mp3': 'data:audio/mpeg;base64,AA',
      '../assets/sounds/New Message in current DM.ogg': '/a/x.ogg',
      '../assets/sounds/Moved.ogg': '/a/wrong.ogg',
      '../assets/sounds/User Moved.wav': '/a/wrong.wav',
      '../assets/sounds/Other.ogg': '/a/other.ogg',
    });
    expect(table['User Moved']).toEqual({ ogg: '/a/User Moved-1.ogg', mp3: 'data:audio/mpeg;base64,AA' });
    expect(table['New Message in current DM']).toEqual({ ogg: '/a/x.ogg' });
    expect(table['New Message']).toEqual({});
    expect(Object.keys(table)).toHaveLength(18);
    expect(soundUrlsOf(table)).toEqual(['/a/x.ogg', '/a/User Moved-1.ogg', 'data:audio/mpeg;base64,AA']);
  });
});
