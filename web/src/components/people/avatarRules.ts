import { safeUrl } from '../../lib/safeUrl';

/** An address whose text names a GIF is taken as animated. */
export const isAnimatedAvatar = (src: string): boolean => src.toLowerCase().includes('.gif');

/** The first letter of the name, upper case ("?" for an empty name). */
export function avatarLetter(name: string): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toUpperCase() : '?';
}

/** The picture's address: absolute http(s), or a path of the server at `baseUrl`; anything else none. */
export const avatarSource = (src: string | null | undefined, baseUrl?: string): string | null => safeUrl(src, baseUrl ?? null);

/** Draws the first frame of an image onto a canvas and answers it as a PNG data address. */
export function stillFrame(src: string, fallbackSize: number): Promise<string> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.onload = () => {
      try {
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth || fallbackSize;
        canvas.height = image.naturalHeight || fallbackSize;
        const context = canvas.getContext('2d');
        if (!context) throw new Error('no canvas');
        context.drawImage(image, 0, 0, canvas.width, canvas.height);
        resolve(canvas.toDataURL('image/png'));
      } catch (err) {
        reject(err instanceof Error ? err : new Error('still failed'));
      }
    };
    image.onerror = () => reject(new Error('image failed'));
    image.src = src;
  });
}
