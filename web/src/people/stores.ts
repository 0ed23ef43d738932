import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { safeStateStorage } from '../lib/persistStorage';
import { STORAGE_KEYS } from '../lib/storageKeys';

// The user's private lists about other users, kept on this device: whom they
// blocked, the nicknames they gave and their private notes. Keys are user ids;
// maps are built without prototype so a server-given id never reads an
// inherited property.

const own = <T,>(map: Record<string, T>, key: string): T | undefined => (Object.hasOwn(map, key) ? map[key] : undefined);

const without = <T,>(map: Record<string, T>, key: string): Record<string, T> => {
  const next: Record<string, T> = { ...map };
  delete next[key];
  return next;
};

/** A map of id → text from server rows, skipping rows without both. */
function fromRows(rows: unknown, field: 'nickname' | 'note'): Record<string, string> {
  const out: Record<string, string> = {};
  if (!Array.isArray(rows)) return out;
  for (const row of rows) {
    if (typeof row !== 'object' || row === null) continue;
    const r = row as Record<string, unknown>;
    const id = r.target_user_id ?? r.targetUserId;
    const text = r[field];
    if ((typeof id === 'string' || typeof id === 'number') && typeof text === 'string' && text.trim() !== '') out[String(id)] = text;
  }
  return out;
}

/** One blocked person: `id` is the id the central server knows, `ids` every id they are blocked by. */
export interface BlockedPerson {
  id: string;
  ids: readonly string[];
}

export interface BlockedUsersState {
  blockedUsers: Set<string>;
  /**
   * Ids that name one person, the id the central server knows first: a user
   * blocked from a realm profile is blocked by its central id and by its id on
   * that realm, and unblocked by both at once.
   */
  linkedIds: ReadonlyArray<readonly string[]>;
  /** Blocks `userId`, and with it the other ids the same person goes by. */
  blockUser: (userId: string, alsoKnownAs?: readonly string[]) => void;
  /**
   * Ends the block of `userId` and of every id linked to it (and of
   * `alsoKnownAs`); an id that also names another blocked person stays blocked.
   */
  unblockUser: (userId: string, alsoKnownAs?: readonly string[]) => void;
  isBlocked: (userId: string) => boolean;
  /** The blocked list as the central server has it: the ids linked to a listed id stay with it. */
  loadBlockedUsers: (ids: readonly string[]) => void;
}

const isId = (id: unknown): id is string => typeof id === 'string' && id !== '';

/** The groups of two or more ids that are all blocked; one group per leading id. */
function cleanLinks(groups: unknown, blocked: ReadonlySet<string>): string[][] {
  if (!Array.isArray(groups)) return [];
  const out: string[][] = [];
  const leads = new Set<string>();
  for (const group of groups) {
    if (!Array.isArray(group)) continue;
    const ids = [...new Set(group.filter(isId))].filter((id) => blocked.has(id));
    if (ids.length < 2 || leads.has(ids[0])) continue;
    leads.add(ids[0]);
    out.push(ids);
  }
  return out;
}

/** Each blocked person once, in the order they were blocked; an id linked to nobody is a person of its own. */
export function blockedPeople(state: Pick<BlockedUsersState, 'blockedUsers' | 'linkedIds'>): BlockedPerson[] {
  const byLead = new Map(state.linkedIds.map((group) => [group[0], group]));
  const linked = new Set(state.linkedIds.flat());
  const out: BlockedPerson[] = [];
  for (const id of state.blockedUsers) {
    const group = byLead.get(id);
    if (group) out.push({ id, ids: group });
    else if (!linked.has(id)) out.push({ id, ids: [id] });
  }
  return out;
}

export const useBlockedUsersStore = create<BlockedUsersState>()(
  persist(
    (set, get) => ({
      blockedUsers: new Set<string>(),
      linkedIds: [],
      blockUser: (userId, alsoKnownAs = []) => {
        if (!isId(userId)) return;
        const { blockedUsers, linkedIds } = get();
        const earlier = linkedIds.find((group) => group[0] === userId) ?? [userId];
        const group = [...new Set([...earlier, ...alsoKnownAs.filter(isId)])];
        if (group.every((id) => blockedUsers.has(id)) && group.length === earlier.length) return;
        const others = linkedIds.filter((g) => g[0] !== userId);
        set({ blockedUsers: new Set([...blockedUsers, ...group]), linkedIds: group.length > 1 ? [...others, group] : others });
      },
      unblockUser: (userId, alsoKnownAs = []) => {
        const { blockedUsers, linkedIds } = get();
        const named = new Set([userId, ...alsoKnownAs]);
        const ended = linkedIds.filter((group) => named.has(group[0]));
        const kept = linkedIds.filter((group) => !named.has(group[0]));
        const stillNamed = new Set(kept.flat());
        const dropped = [...named, ...ended.flat()].filter((id) => !stillNamed.has(id) && blockedUsers.has(id));
        if (dropped.length === 0 && ended.length === 0) return;
        const next = new Set(blockedUsers);
        for (const id of dropped) next.delete(id);
        set({ blockedUsers: next, linkedIds: kept });
      },
      isBlocked: (userId) => get().blockedUsers.has(String(userId)),
      loadBlockedUsers: (ids) => {
        const listed = new Set(ids.filter(isId));
        const kept = get().linkedIds.filter((group) => listed.has(group[0]));
        set({ blockedUsers: new Set([...listed, ...kept.flat()]), linkedIds: kept });
      },
    }),
    {
      name: STORAGE_KEYS.blockedUsers,
      storage: createJSONStorage(() => safeStateStorage),
      // a list of every blocked id (as it always was, so a plain list still reads) and the linked groups beside it
      partialize: (s) => ({ blockedUsers: [...s.blockedUsers], linkedIds: s.linkedIds }) as unknown as BlockedUsersState,
      merge: (stored, current) => {
        const record = stored as { blockedUsers?: unknown; linkedIds?: unknown } | null;
        const list = record?.blockedUsers;
        const blockedUsers = new Set(Array.isArray(list) ? list.filter(isId) : []);
        return { ...current, blockedUsers, linkedIds: cleanLinks(record?.linkedIds, blockedUsers) };
      },
    },
  ),
);

export interface NicknamesState {
  nicknames: Record<string, string>;
  setNickname: (userId: string, nickname: string) => void;
  removeNickname: (userId: string) => void;
  loadNicknames: (rows: unknown) => void;
}

function storedMap(stored: unknown, field: string): Record<string, string> {
  const map = (stored as Record<string, unknown> | null)?.[field];
  const out: Record<string, string> = {};
  if (typeof map !== 'object' || map === null || Array.isArray(map)) return out;
  for (const [id, text] of Object.entries(map)) if (typeof text === 'string' && text.trim() !== '') out[id] = text;
  return out;
}

export const useNicknamesStore = create<NicknamesState>()(
  persist(
    (set, get) => ({
      nicknames: {},
      setNickname: (userId, nickname) => {
        const text = nickname.trim();
        if (!text) return get().removeNickname(userId);
        set({ nicknames: { ...get().nicknames, [userId]: text } });
      },
      removeNickname: (userId) => {
        if (own(get().nicknames, userId) === undefined) return;
        set({ nicknames: without(get().nicknames, userId) });
      },
      loadNicknames: (rows) => set({ nicknames: fromRows(rows, 'nickname') }),
    }),
    {
      name: STORAGE_KEYS.nicknames,
      storage: createJSONStorage(() => safeStateStorage),
      partialize: (s) => ({ nicknames: s.nicknames }) as NicknamesState,
      merge: (stored, current) => ({ ...current, nicknames: storedMap(stored, 'nicknames') }),
    },
  ),
);

export interface NotesState {
  notes: Record<string, string>;
  setNote: (userId: string, note: string) => void;
  removeNote: (userId: string) => void;
  loadNotes: (rows: unknown) => void;
}

export const useNotesStore = create<NotesState>()(
  persist(
    (set, get) => ({
      notes: {},
      setNote: (userId, note) => {
        if (!note.trim()) return get().removeNote(userId);
        set({ notes: { ...get().notes, [userId]: note } });
      },
      removeNote: (userId) => {
        if (own(get().notes, userId) === undefined) return;
        set({ notes: without(get().notes, userId) });
      },
      loadNotes: (rows) => set({ notes: fromRows(rows, 'note') }),
    }),
    {
      name: STORAGE_KEYS.notes,
      storage: createJSONStorage(() => safeStateStorage),
      partialize: (s) => ({ notes: s.notes }) as NotesState,
      merge: (stored, current) => ({ ...current, notes: storedMap(stored, 'notes') }),
    },
  ),
);

/** The nickname the user gave to `userId`, if any. */
export const nicknameOf = (userId: string): string | undefined => own(useNicknamesStore.getState().nicknames, userId);
