import { clipboardPlanOf, downloadNameOf, type MediaItem } from './mediaViewerRules';

// What the media viewer does with a file: save, open, copy.

/** Fetches the file and saves it under its name; on failure opens the address in a new tab. */
export async function downloadMedia(item: MediaItem, url: string): Promise<void> {
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const blob = await response.blob();
    const objectUrl = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = objectUrl;
    a.download = downloadNameOf(item);
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(objectUrl), 1000);
  } catch {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}

const clipboardSupports = (type: string): boolean => {
  try {
    const C = ClipboardItem as unknown as { supports?: (t: string) => boolean };
    return typeof C.supports === 'function' ? C.supports(type) : type === 'image/png';
  } catch {
    return false;
  }
};

async function toPng(blob: Blob): Promise<Blob> {
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext('2d')?.drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Promise((resolve, reject) =>
    canvas.toBlob((png) => (png ? resolve(png) : reject(new Error('PNG conversion failed'))), 'image/png'),
  );
}

/** Copies the image with its real type, redrawn as PNG when the clipboard does not take that type. */
export async function copyImage(url: string): Promise<void> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const fetched = await response.blob();
  const blob = clipboardPlanOf(fetched.type, clipboardSupports) === 'asIs' ? fetched : await toPng(fetched);
  await navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })]);
}
