// Addresses from servers and messages become links or media sources only
// through `safeUrl`: absolute http(s) addresses, or paths relative to a realm,
// resolved against that realm's http(s) address. Every other form (javascript:,
// data:, file:, protocol-relative "//host", backslash tricks) is refused.

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;
// Tabs and newlines are dropped by URL parsers ("java\tscript:"), and "\" is
// read as "/" for http(s), so any of them makes the input suspect.
// eslint-disable-next-line no-control-regex
const SUSPECT = /[\u0000-\u001f\u007f\\]/;

function httpUrl(text: string): URL | null {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

/**
 * The address to use for `raw`, or null when it may not be used.
 * `realmBase` is the realm's address; without it relative paths are refused.
 */
export function safeUrl(raw: unknown, realmBase?: string | null): string | null {
  if (typeof raw !== 'string') return null;
  const text = raw.trim();
  if (!text || SUSPECT.test(text)) return null;

  if (SCHEME.test(text)) return httpUrl(text)?.href ?? null;
  if (text.startsWith('//')) return null;

  if (!realmBase) return null;
  const base = httpUrl(realmBase.trim());
  if (!base) return null;
  const joined = realmBase.trim().replace(/\/+$/, '') + (text.startsWith('/') ? text : `/${text}`);
  const url = httpUrl(joined);
  return url && url.origin === base.origin ? url.href : null;
}
