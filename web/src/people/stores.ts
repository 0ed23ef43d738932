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

export interface BlockedUsersState {
  blockedUsers: Set<string>;
  blockUser: (userId: string) => void;
  unblockUser: (userId: string) => void;
  isBlocked: (userId: string) => boolean;
  loadBlockedUsers: (ids: readonly string[]) => void;
}

export const useBlockedUsersStore = create<BlockedUsersState>()(
  persist(
    (set, get) => ({
      blockedUsers: new Set<string>(),
      blockUser: (userId) => {
        if (get().blockedUsers.has(userId)) return;
        set({ blockedUsers: new Set([...get().blockedUsers, userId]) });
      },
      unblockUser: (userId) => {
        if (!get().blockedUsers.has(userId)) return;
        const next = new Set(get().blockedUsers);
        next.delete(userId);
        set({ blockedUsers: next });
      },
      isBlocked: (userId) => get().blockedUsers.has(String(userId)),
      loadBlockedUsers: (ids) => set({ blockedUsers: new Set(ids.filter((id) => typeof id === 'string' && id !== '')) }),
    }),
    {
      name: STORAGE_KEYS.blockedUsers,
      storage: createJSONStorage(() => safeStateStorage),
      // stored as a list
      partialize: (s) => ({ blockedUsers: [...s.blockedUsers] }) as unknown as BlockedUsersState,
      merge: (stored, current) => {
        const list = (stored as { blockedUsers?: unknown } | null)?.blockedUsers;
        const ids = Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string' && id !== '') : [];
        return { ...current, blockedUsers: new Set(ids) };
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
