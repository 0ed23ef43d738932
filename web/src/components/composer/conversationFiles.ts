// Files of a direct conversation's message: sent with it as one request
// (not uploaded first), at most 8, each within n MB and all within 8n MB.

export const MAX_FILES_PER_MESSAGE = 8;
export const CONVERSATION_TAGS = ['lewd', 'blood', 'gore', 'spoiler'] as const;

export interface Sized {
  size: number;
}

export type StageResult<F> =
  | { kind: 'staged'; staged: F[] }
  | { kind: 'refused'; error: string }
  /** more than fit: the first ones fill the message, the rest wait for the user's choice */
  | { kind: 'overflow'; staged: F[]; rest: F[] };

const MB = 1024 * 1024;

/** Adds `picked` to `current` under the limits of `maxMb` per file. */
export function stageFiles<F extends Sized>(current: readonly F[], picked: readonly F[], maxMb: number, maxFiles = MAX_FILES_PER_MESSAGE): StageResult<F> {
  if (picked.some((f) => f.size > maxMb * MB)) return { kind: 'refused', error: `Each attachment must be ${maxMb} MB or smaller.` };
  const all = [...current, ...picked];
  const staged = all.slice(0, maxFiles);
  const total = staged.reduce((sum, f) => sum + f.size, 0);
  if (total > maxFiles * maxMb * MB) {
    return { kind: 'refused', error: `Total upload size too large. Max is ${maxFiles * maxMb} MB across all files in a single message.` };
  }
  if (all.length > maxFiles) return { kind: 'overflow', staged, rest: all.slice(maxFiles) };
  return { kind: 'staged', staged };
}
