import { isPlainObject } from '../../lib/storage';

// Texts and checks of the layout's small dialogs, apart from their views.

const PREVIEW_LENGTH = 140;

/** The delete dialog's preview: author line and the content collapsed and cut to 140 characters. */
export function deletePreviewOf(message: unknown): { author: string; tag: string; content: string } {
  const m = isPlainObject(message) ? message : {};
  const id = typeof m.id === 'string' || typeof m.id === 'number' ? String(m.id) : '';
  const raw = typeof m.content === 'string' ? m.content : '';
  const text = raw.replace(/\s+/g, ' ').trim();
  const chars = [...text];
  const content = !text ? '(empty message)' : chars.length > PREVIEW_LENGTH ? `${chars.slice(0, PREVIEW_LENGTH).join('')}…` : text;
  return { author: typeof m.username === 'string' ? m.username : '', tag: ` #${id ? id.slice(0, 6) : '------'}`, content };
}

export const INVITE_CODE = /^[A-Za-z0-9_-]{4,128}$/;
export const isInviteCode = (code: unknown): code is string => typeof code === 'string' && INVITE_CODE.test(code);

/** A count badge: above 99 shows "99+". */
export const countBadge = (n: number): string => (n > 99 ? '99+' : String(n));

/** The microphone prompt's texts by the error name. */
export function microphonePromptOf(errorName: unknown): { blocked: boolean; title: string } {
  const blocked = errorName === 'NotAllowedError' || errorName === 'SecurityError';
  return { blocked, title: blocked ? 'Microphone access blocked' : 'Microphone unavailable' };
}

/** The text after a failed new microphone request. */
export function microphoneRetryFailureOf(errorName: string): string {
  if (errorName === 'NotAllowedError' || errorName === 'SecurityError') {
    return 'Microphone access is still blocked. Allow it in your desktop\'s privacy settings (Settings → Privacy → Microphone) and check that your sound server lets Vantoria record, then try again.';
  }
  return `Could not access a microphone (${errorName}). Check that one is connected and not in use by another app.`;
}
