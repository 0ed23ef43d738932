import { NOTES_QUOTA_BYTES, type NoteOpening } from '../../notes/store';

// Pure rules of the notes view: sizes, the storage bar, ages and PIN checks.

export const AUTOSAVE_MS = 1_500;
export const PIN_MIN_LENGTH = 4;

/** "512 B", "1.5 KB", "2.25 MB". */
export function formatNoteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

export const storageText = (used: number): string => `${formatNoteSize(used)} / 10MB`;

/** The bar's share of the quota (0-100) and its colour: amber from 70 %, red from 90 %. */
export function storageBar(used: number): { percent: number; tone: 'normal' | 'amber' | 'red' } {
  const percent = Math.min(100, Math.max(0, (used / NOTES_QUOTA_BYTES) * 100));
  return { percent, tone: percent >= 90 ? 'red' : percent >= 70 ? 'amber' : 'normal' };
}

/** "Just now", "5m ago", "3h ago", "2d ago" within a week, else the date. */
export function noteAge(updatedAtSeconds: number, now: number = Date.now()): string {
  const minutes = Math.floor((now - updatedAtSeconds * 1000) / 60_000);
  if (minutes < 1) return 'Just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  return new Date(updatedAtSeconds * 1000).toLocaleDateString();
}

export const noteCountText = (n: number): string => `${n} ${n === 1 ? 'note' : 'notes'}`;

/** The error of a new PIN and its confirmation, or null when they can be used. */
export function pinError(pin: string, confirm: string): string | null {
  if (pin.length < PIN_MIN_LENGTH) return 'PIN must be at least 4 characters.';
  if (pin !== confirm) return 'PINs do not match.';
  return null;
}

/** The text a failed unlock shows. */
export function unlockErrorText(lockType: 'pin' | '2fa', opening: Exclude<NoteOpening, { ok: true }>): string {
  if (opening.reason !== 'failed') return 'Incorrect PIN';
  if (lockType === '2fa') {
    if (opening.status === 401 || opening.status === 403) return 'Invalid or expired code.';
    if (!opening.answered) return 'Invalid code — try again.';
  }
  return opening.message || 'Failed to unlock note';
}
