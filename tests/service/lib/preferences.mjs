import { fail } from './http.mjs';
import { PREFERENCE_KINDS } from './fixtures.mjs';

/** Checks a PUT of content and social preferences; answers the merged record. */
export function mergePreferences(current, body) {
  if (typeof body !== 'object' || body === null || Array.isArray(body)) fail(400, 'Invalid preferences');
  const next = { ...current };
  for (const [key, value] of Object.entries(body)) {
    const kind = PREFERENCE_KINDS[key];
    if (kind === undefined) fail(400, `Unknown preference ${key}`);
    const ok = Array.isArray(kind) ? kind.includes(value) : typeof value === kind;
    if (!ok) fail(400, `Invalid value for ${key}`);
    next[key] = value;
  }
  return next;
}
