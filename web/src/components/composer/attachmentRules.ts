// Rules of the composer's attachments, apart from its view.

export const ACCEPTED_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif', 'video/mp4'] as const;
export const DEFAULT_MEDIA_MAX_MB = 50;
export const TAG_ORDER = ['gore', 'blood', 'lewd', 'spoiler'] as const;
export type ContentTag = (typeof TAG_ORDER)[number];
export type TagSet = Partial<Record<ContentTag, boolean>>;

export interface FileLike {
  type: string;
  size: number;
}

/** The realm's upload limit in MB: its `mediaMaxMb` when positive, else 50. */
export function mediaMaxMb(info: { mediaMaxMb?: unknown } | null | undefined): number {
  const n = info?.mediaMaxMb;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : DEFAULT_MEDIA_MAX_MB;
}

/**
 * The files that may be added: other types are dropped silently when at
 * least one file is accepted; none accepted or one too large adds nothing.
 */
export function pickFiles<F extends FileLike>(files: readonly F[], maxMb: number): { accepted: F[]; error: string | null } {
  const accepted = files.filter((f) => (ACCEPTED_TYPES as readonly string[]).includes(f.type));
  if (accepted.length === 0) return { accepted: [], error: files.length ? 'Unsupported file type' : null };
  if (accepted.some((f) => f.size > maxMb * 1024 * 1024)) return { accepted: [], error: `File too large. Max upload size is ${maxMb} MB per file.` };
  return { accepted, error: null };
}

/** The text of a failed upload from the reply's status and body. */
export function uploadErrorText(status: number | undefined, body: unknown): string {
  if (status === 413) return 'File too large. Max upload size exceeded.';
  const error = typeof body === 'object' && body !== null ? (body as { error?: unknown }).error : undefined;
  return typeof error === 'string' && error.trim() ? error : 'Upload failed';
}

/** Upload progress 0-100; the total defaults to the file's size. */
export function progressPercent(loaded: number, total: number | undefined, fileSize: number): number {
  const whole = total && total > 0 ? total : fileSize;
  if (!whole || whole <= 0) return 0;
  return Math.max(0, Math.min(100, Math.round((loaded / whole) * 100)));
}

/** Each attachment's checked tags in the fixed order, concatenated. */
export function contentTags(perAttachment: readonly TagSet[]): string[] {
  return perAttachment.flatMap((tags) => TAG_ORDER.filter((t) => tags[t]));
}

export function newAttachmentId(now = Date.now(), random = Math.random): string {
  return `${now}-${random().toString(36).slice(2, 10)}`;
}

/** The inline placement tag of the attachment at `index` (0-based). */
export const placementTag = (index: number): string => `<?img${index + 1}>`;
