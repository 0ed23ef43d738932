import { describe, expect, it } from 'vitest';
import { CODEC_H264, CODEC_VP8, encodedSize, readVideoFrame, topEncoding, writeVideoFrame } from './videoBridge';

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
});
