import { useNicknamesStore } from '../../people';

// The user's private nicknames as the rows read them: user id → nickname from
// the persisted nicknames store ({state: {nicknames}}).

type Nicknames = Readonly<Record<string, string>>;

const NONE: Nicknames = Object.freeze({});

/** The nickname map of the stored text (a persisted store's record, or a bare map). */
export function nicknamesOf(text: string | null): Nicknames {
  if (!text) return NONE;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return NONE;
    const state = (value as { state?: unknown }).state;
    const holder = typeof state === 'object' && state !== null ? state : value;
    const map = (holder as { nicknames?: unknown }).nicknames;
    if (typeof map !== 'object' || map === null || Array.isArray(map)) return NONE;
    const out: Record<string, string> = {};
    for (const [id, nick] of Object.entries(map)) if (typeof nick === 'string' && nick.trim() !== '') out[id] = nick;
    return out;
  } catch {
    return NONE;
  }
}

/** The user's nickname for a user id, or null (from the nicknames store; other tabs' changes arrive by storage events). */
export function useNickname(userId: string | number | null | undefined): string | null {
  return useNicknamesStore((s) => (userId === null || userId === undefined || !Object.hasOwn(s.nicknames, String(userId)) ? null : s.nicknames[String(userId)]));
}
