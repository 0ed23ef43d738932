import { isPlainObject } from '../../lib/storage';

// The media viewer's rules, apart from its view: which item shows, stepping
// with wrap-around, zoom, the size text, and how an image reaches the clipboard.

export interface MediaItem {
  url: string;
  name?: string;
  /** MIME type */
  type?: string;
  /** bytes */
  size?: number;
  /** seconds */
  createdAt?: number;
  author?: string;
  avatarUrl?: string;
}

export interface MediaSelection {
  items: MediaItem[];
  index: number;
}

const isItem = (value: unknown): value is MediaItem => isPlainObject(value) && typeof value.url === 'string';

/** One item, or `{items, index}` with the index clamped; none for anything else. */
export function mediaSelectionOf(data: unknown): MediaSelection | null {
  if (isPlainObject(data) && Array.isArray(data.items)) {
    const items = data.items.filter(isItem);
    if (items.length === 0) return null;
    const raw = typeof data.index === 'number' && Number.isFinite(data.index) ? Math.trunc(data.index) : 0;
    return { items, index: Math.min(Math.max(raw, 0), items.length - 1) };
  }
  return isItem(data) ? { items: [data], index: 0 } : null;
}

/** The next index with wrap-around; stepping needs two items or more. */
export function stepMedia(index: number, count: number, direction: -1 | 1): number {
  if (count < 2) return index;
  return (index + direction + count) % count;
}

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.25;

export const zoomIn = (zoom: number): number => Math.min(ZOOM_MAX, zoom + ZOOM_STEP);
export const zoomOut = (zoom: number): number => Math.max(ZOOM_MIN, zoom - ZOOM_STEP);

/** "Unknown", "512 B", "1.5 KB", "2.0 MB" (1,024-based, one decimal). */
export function formatMediaSize(bytes: unknown): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return 'Unknown';
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export const isImageItem = (item: MediaItem): boolean =>
  (item.type ?? '').toLowerCase().startsWith('image/') || /\.(png|jpe?g|gif|webp|avif|bmp)(\?|#|$)/i.test(item.url);

export const downloadNameOf = (item: MediaItem): string => (item.name && item.name.trim()) || 'media';

/**
 * How an image goes to the clipboard: with its own type when the clipboard
 * takes that type, else redrawn as PNG, so the item is never labelled with a
 * type its bytes do not have.
 */
export function clipboardPlanOf(blobType: string, supports: (type: string) => boolean): 'asIs' | 'convert' {
  const type = blobType.toLowerCase();
  return type.startsWith('image/') && supports(type) ? 'asIs' : 'convert';
}
