// The rules of the image-crop dialog that need no page: which files pass
// through uncropped, the viewport size and the name of the cropped file.

/** Animated images keep their animation: they are used as they are. */
export async function isAnimatedImage(file: Blob & { name?: string }): Promise<boolean> {
  const name = (file.name ?? '').toLowerCase();
  if (file.type === 'image/gif') return true;
  if (file.type === 'image/png' && name.endsWith('.apng')) return true;
  if (file.type === 'image/webp' || name.endsWith('.webp')) {
    const head = new Uint8Array(await file.slice(0, 1024).arrayBuffer());
    for (let i = 0; i + 3 < head.length; i += 1) {
      if (head[i] === 0x41 && head[i + 1] === 0x4e && head[i + 2] === 0x49 && head[i + 3] === 0x4d) return true;
    }
  }
  return false;
}

/** The crop viewport: 360 px wide for shapes wider than 1.2, else 300 px. */
export function cropViewport(aspectRatio: number): { width: number; height: number } {
  const ratio = Number.isFinite(aspectRatio) && aspectRatio > 0 ? aspectRatio : 1;
  const width = ratio > 1.2 ? 360 : 300;
  return { width, height: Math.round(width / ratio) };
}

/** "photo.jpeg" → "photo-cropped.png". */
export function croppedName(name: string): string {
  const base = name.replace(/\.[^./\\]*$/, '');
  return `${base || 'image'}-cropped.png`;
}
