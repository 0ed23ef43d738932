// The desktop side of the theater cookie tab: reading the program's answers.

export const POLL_MS = 1500;
/** The sign-in window is watched this long; this program never reports a finished sign-in. */
export const POLL_LIMIT_MS = 300_000;
export const CLOSE_AFTER_SYNC_MS = 1200;
export const SIGN_IN_TIMED_OUT = 'The YouTube sign-in did not finish within 5 minutes. Use the manual import section below instead.';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const field = (r: unknown, key: string): unknown => (isObject(r) && Object.hasOwn(r, key) ? r[key] : undefined);
const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : 0);

export interface DesktopCookieStatus {
  loggedIn: boolean;
  cookieCount: number;
}

export const readDesktopStatus = (reply: unknown): DesktopCookieStatus => ({ loggedIn: field(reply, 'loggedIn') === true, cookieCount: count(field(reply, 'cookieCount')) });

/** The failure text of a desktop answer with `ok` false, or null when it did not fail. */
export function desktopFailure(reply: unknown, fallback: string): string | null {
  if (field(reply, 'ok') !== false) return null;
  const message = field(reply, 'message');
  return typeof message === 'string' && message.trim() !== '' ? message : fallback;
}

/** The exported cookie file, or the text saying why there is none. */
export function readExport(reply: unknown): { cookieText: string; cookieCount: number } | { error: string } {
  const text = field(reply, 'cookieText');
  if (field(reply, 'ok') === true && typeof text === 'string' && text !== '') return { cookieText: text, cookieCount: count(field(reply, 'cookieCount')) };
  const message = field(reply, 'message');
  return { error: typeof message === 'string' && message.trim() !== '' ? message : 'Failed to export the Vantoria YouTube session' };
}
