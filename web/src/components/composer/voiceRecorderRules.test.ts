import { describe, expect, it } from 'vitest';
import {
  clockMs,
  EXPIRY_CHOICES,
  DEFAULT_EXPIRY_CHOICE,
  formatElapsed,
  frameLevel,
  liveBars,
  pauseClock,
  pickRecordingFormat,
  recordedWaveform,
  resumeClock,
  startClock,
  voiceAttachment,
  voiceExpiresAt,
  voiceFileName,
} from './voiceRecorderRules';

describe('recording format', () => {
  it.each([
    [['audio/webm', 'audio/ogg', 'audio/mp4'], 'audio/webm', 'voice-message.webm'],
    [['audio/ogg', 'audio/mp4'], 'audio/ogg', 'voice-message.ogg'],
    // a web view whose recorder only writes MP4 audio
    [['audio/mp4'], 'audio/mp4', 'voice-message.m4a'],
    [[], null, 'voice-message.webm'],
  ])('supported %j → %s', (supported, mimeType, fileName) => {
    expect(pickRecordingFormat((t) => (supported as string[]).includes(t))).toEqual({ mimeType, fileName });
  });

  it('a recorder without the test, or one that throws, lets the recorder choose', () => {
    expect(pickRecordingFormat(undefined).mimeType).toBeNull();
    expect(
      pickRecordingFormat(() => {
        throw new Error('no');
      }).mimeType,
    ).toBeNull();
  });

  it.each([
    ['audio/webm;codecs=opus', 'voice-message.webm'],
    ['audio/ogg; codecs=opus', 'voice-message.ogg'],
    ['AUDIO/MP4', 'voice-message.m4a'],
    ['', 'voice-message.webm'],
  ])('the file of a recording of type %j is %s', (type, name) => {
    expect(voiceFileName(type)).toBe(name);
  });
});

describe('elapsed time counts only recorded time', () => {
  it('pauses stop the clock, resumes restart it, and repeated calls change nothing', () => {
    let c = startClock(1_000);
    expect(clockMs(c, 4_000)).toBe(3_000);
    c = pauseClock(c, 4_000);
    c = pauseClock(c, 9_000);
    expect(clockMs(c, 60_000)).toBe(3_000);
    c = resumeClock(c, 60_000);
    c = resumeClock(c, 70_000);
    expect(clockMs(c, 62_500)).toBe(5_500);
  });

  it.each([
    [0, '0:00'],
    [999, '0:00'],
    [7_400, '0:07'],
    [61_000, '1:01'],
    [750_000, '12:30'],
    [-5, '0:00'],
  ])('%i ms reads %s', (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});

describe('levels', () => {
  it('live bars are the slice means over 255, at least 12 % high', () => {
    const bins = Array.from({ length: 128 }, (_, i) => (i < 64 ? 255 : 0));
    const bars = liveBars(bins);
    expect(bars).toHaveLength(40);
    expect(bars[0]).toBe(1);
    expect(bars[39]).toBe(0.12);
    // 128 bins in 40 slices: slice 19 spans bins 60-63 (full), slice 20 bins 64-66 (silent)
    expect(bars[19]).toBe(1);
    expect(bars[20]).toBe(0.12);
    expect(liveBars(new Uint8Array(128).fill(51))).toEqual(Array(40).fill(0.2));
  });

  it('a frame level is the mean of its bins over 255', () => {
    expect(frameLevel(new Uint8Array([255, 0, 255, 0]))).toBe(0.5);
    expect(frameLevel([])).toBe(0);
  });

  it('the waveform averages the kept levels into 40 buckets normalised to the largest', () => {
    const levels = Array.from({ length: 80 }, (_, i) => (i < 40 ? 0.2 : 0.4));
    const bars = recordedWaveform(levels);
    expect(bars).toHaveLength(40);
    expect(bars.slice(0, 20)).toEqual(Array(20).fill(0.5));
    expect(bars.slice(20)).toEqual(Array(20).fill(1));
    expect(Math.max(...recordedWaveform([0.1, 0.3, 0.05]))).toBe(1);
    expect(recordedWaveform([0.1, 0.3, 0.05])).toHaveLength(40);
  });

  it.each([[[]], [[0, 0, 0]]])('%j kept gives 0.3 everywhere', (levels) => {
    expect(recordedWaveform(levels)).toEqual(Array(40).fill(0.3));
  });
});

describe('sending', () => {
  it("the attachment takes the reply's type and size, else the recorded ones, and nothing else", () => {
    expect(voiceAttachment({ url: '/uploads/a.webm', mime: 'audio/webm', size: 10, name: 'voice-message.webm' }, 'audio/mp4', 99)).toEqual({
      url: '/uploads/a.webm',
      mime: 'audio/webm',
      size: 10,
    });
    expect(voiceAttachment({ url: '/uploads/a.m4a' }, 'audio/mp4;codecs=mp4a.40.2', 99)).toEqual({ url: '/uploads/a.m4a', mime: 'audio/mp4', size: 99 });
    expect(voiceAttachment({ url: '/u', mime: '' }, '', 1).mime).toBe('audio/webm');
  });

  it('auto-delete choices in order, "Don\'t Auto Delete" preselected, expiry in milliseconds from now', () => {
    expect(EXPIRY_CHOICES.map((c) => c.label)).toEqual(['30 minutes', '3 days', '7 days', '14 days', '30 days', "Don't Auto Delete"]);
    expect(EXPIRY_CHOICES[DEFAULT_EXPIRY_CHOICE].label).toBe("Don't Auto Delete");
    const now = 1_700_000_000_000;
    expect(EXPIRY_CHOICES.map((c) => voiceExpiresAt(c, now))).toEqual([
      now + 1_800_000,
      now + 3 * 86_400_000,
      now + 7 * 86_400_000,
      now + 14 * 86_400_000,
      now + 30 * 86_400_000,
      null,
    ]);
  });
});
