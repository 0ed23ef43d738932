import { describe, expect, it } from 'vitest';
import { croppedName, cropViewport, isAnimatedImage } from './imageCrop';

const webp = (chunk: string) => new Uint8Array([...'RIFF\0\0\0\0WEBPVP8X\0\0\0\0'].map((c) => c.charCodeAt(0)).concat([...chunk].map((c) => c.charCodeAt(0))));

describe('the crop dialog', () => {
  it.each([
    ['a GIF', new File(['x'], 'a.gif', { type: 'image/gif' }), true],
    ['an APNG by its name', new File(['x'], 'a.apng', { type: 'image/png' }), true],
    ['a still PNG', new File(['x'], 'a.png', { type: 'image/png' }), false],
    ['an animated WebP', new File([webp('ANIM')], 'a.webp', { type: 'image/webp' }), true],
    ['an animated WebP known by its name only', new File([webp('ANIM')], 'a.webp', { type: '' }), true],
    ['a still WebP', new File([webp('VP8 ')], 'a.webp', { type: 'image/webp' }), false],
    ['a WebP whose "ANIM" lies past the first 1,024 bytes', new File([new Uint8Array(1100).fill(1), 'ANIM'], 'a.webp', { type: 'image/webp' }), false],
    ['a JPEG', new File(['ANIM'], 'a.jpg', { type: 'image/jpeg' }), false],
  ])('%s passes through uncropped: %s', async (_, file, animated) => {
    expect(await isAnimatedImage(file)).toBe(animated);
  });

  it.each([
    [1, { width: 300, height: 300 }],
    [8 / 3, { width: 360, height: 135 }],
    [1.2, { width: 300, height: 250 }],
    [0, { width: 300, height: 300 }],
  ])('aspect ratio %d has a viewport of %j', (ratio, size) => expect(cropViewport(ratio)).toEqual(size));

  it.each([
    ['photo.jpeg', 'photo-cropped.png'],
    ['archive.tar.gz', 'archive.tar-cropped.png'],
    ['noext', 'noext-cropped.png'],
    ['.png', 'image-cropped.png'],
  ])('"%s" becomes "%s"', (name, out) => expect(croppedName(name)).toBe(out));
});
