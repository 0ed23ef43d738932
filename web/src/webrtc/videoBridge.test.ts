import { describe, expect, it } from 'vitest';
import { CODEC_H264, CODEC_VP8, encodedSize, readAvcConfig, readVideoFrame, sendRate, toAnnexB, topEncoding, writeVideoFrame } from './videoBridge';

describe('encoded video frames between page and service', () => {
  it.each([
    [true, CODEC_VP8, 0],
    [false, CODEC_H264, 2 ** 52 + 17],
  ])('keeps key %s, codec %i and time %i', (key, codec, timestampUs) => {
    const data = new Uint8Array([0x9d, 0x01, 0x2a, 7]);
    const read = readVideoFrame(writeVideoFrame({ key, codec, timestampUs, data }));
    expect(read).toEqual({ key, codec, timestampUs, data });
  });

  it.each([
    ['a flag that means nothing', 0, 2],
    ['no codec', 1, 0],
    ['an unknown codec', 1, 3],
    ['a reserved byte', 3, 1],
  ])('refuses %s', (_, byte, value) => {
    const bytes = writeVideoFrame({ key: true, codec: CODEC_VP8, timestampUs: 1, data: new Uint8Array([1]) });
    bytes[byte] = value;
    expect(readVideoFrame(bytes)).toBeNull();
  });

  it('refuses a header with no frame after it', () => {
    const bytes = writeVideoFrame({ key: true, codec: CODEC_VP8, timestampUs: 1, data: new Uint8Array([1]) });
    expect(readVideoFrame(bytes.subarray(0, 12))).toBeNull();
    expect(readVideoFrame(bytes.subarray(4))).toBeNull();
  });
});

describe('what the encoder follows', () => {
  const layers = [
    { rid: 'q', scaleResolutionDownBy: 4, maxBitrate: 150_000 },
    { rid: 'h', scaleResolutionDownBy: 2, maxBitrate: 500_000 },
    { rid: 'f', maxBitrate: 2_500_000, maxFramerate: 30 },
  ];
  it.each([
    ['the full layer of three', layers, 'f'],
    ['the best layer still active', [layers[0], layers[1], { ...layers[2], active: false }], 'h'],
    ['the one encoding there is', [{ maxBitrate: 1 }], undefined],
  ])('takes %s', (_, encodings, rid) => {
    expect(topEncoding(encodings)).toBe(encodings.find((e) => (e as { rid?: string }).rid === rid) ?? encodings[0]);
  });

  it('sends nothing when every encoding is inactive', () => {
    expect(topEncoding([{ active: false }])).toBeNull();
  });

  it.each([
    [1920, 1080, undefined, 1920, 1080],
    [1920, 1080, 2, 960, 540],
    [1280, 720, 3, 426, 240],
    [641, 481, 1, 642, 482],
    [4, 4, 100, 2, 2],
    [640, 480, Number.NaN, 640, 480],
  ])('encodes %i×%i scaled down by %s at %i×%i', (w, h, scale, ew, eh) => {
    expect(encodedSize(w, h, scale)).toEqual({ width: ew, height: eh });
  });

  it.each([
    ['the sender\'s rate alone', 30, {}, 30],
    ['the track\'s asked rate alone', undefined, { frameRate: 15 }, 15],
    ['the lower of the two', 30, { frameRate: { ideal: 15, max: 20 } }, 20],
    ['the sender below the track', 10, { frameRate: { ideal: 30 } }, 10],
    ['an exact rate', undefined, { frameRate: { exact: 24 } }, 24],
    ['neither', undefined, {}, undefined],
    ['nothing usable', 0, { frameRate: { min: 5 } }, undefined],
  ])('sends at %s', (_, maxFramerate, constraints, want) => {
    expect(sendRate(maxFramerate, { getConstraints: () => constraints as MediaTrackConstraints })).toBe(want);
  });
});

describe('H.264 access units for the payloader', () => {
  const sps = [0x67, 0x42, 0xe0, 0x1f];
  const pps = [0x68, 0xce, 0x3c];
  // version 1, profile, compatibility, level, 4-byte lengths, one SPS, one PPS
  const avcC = new Uint8Array([1, 0x42, 0xe0, 0x1f, 0xff, 0xe1, 0, sps.length, ...sps, 1, 0, pps.length, ...pps]);
  const idr = [0x65, 0x88, 0x84];
  const slice = [0x41, 0x9a];
  const config = readAvcConfig(avcC);

  it('reads the parameter sets of an avcC record and refuses a cut one', () => {
    expect(config?.lengthSize).toBe(4);
    expect(config?.parameterSets.map((u) => [...u])).toEqual([sps, pps]);
    expect(readAvcConfig(avcC.subarray(0, 10))).toBeNull();
    expect(readAvcConfig(new Uint8Array([0, 1, 2, 3, 4, 5, 6]))).toBeNull();
  });

  it.each([
    ['a key frame gets the parameter sets first', [0, 0, 0, 3, ...idr], true, [0, 0, 0, 1, ...sps, 0, 0, 0, 1, ...pps, 0, 0, 0, 1, ...idr]],
    ['a delta frame keeps its units alone', [0, 0, 0, 2, ...slice, 0, 0, 0, 3, ...idr], false, [0, 0, 0, 1, ...slice, 0, 0, 0, 1, ...idr]],
    ['a frame with start codes stays as it is', [0, 0, 0, 1, ...idr], true, [0, 0, 0, 1, ...idr]],
    ['a length past the end is refused', [0, 0, 0, 9, ...idr], false, null],
    ['a zero length is refused', [0, 0, 0, 0, ...idr], false, null],
  ])('%s', (_, input, key, expected) => {
    const out = toAnnexB(new Uint8Array(input), config, key);
    expect(out === null ? null : [...out]).toEqual(expected);
  });
});
