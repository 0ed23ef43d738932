import { create } from 'zustand';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { own } from '../lib/own';
import { coversAllFields, mergeMember, mergeRawKeeping, rawMemberId, readMember, readMemberList, sameMember, type Member } from './member';

// Who is on the realm in view: all its members, the online users with their
// presence, and who is typing in which channel. Both lists are kept in maps
// by id beside the arrays, so an update costs the size of what it brings.

export const TYPING_EXPIRY_MS = 3_000;

export interface MembersSnapshot {
  onlineUsers: Member[];
  allMembers: Member[];
}

interface MembersState extends MembersSnapshot {
  onlineById: ReadonlyMap<string, Member>;
  memberById: ReadonlyMap<string, Member>;
  /** channel id → usernames typing there */
  typingUsers: Record<string, readonly string[]>;
  setOnlineUsers: (list: unknown) => void;
  /** Several online lists in their order, applied as one change. */
  applyOnlineLists: (lists: readonly unknown[]) => void;
  /**
   * Takes an online list to be merged by `mergeStagedOnlineList` (at the
   * latest by `commitOnlineLists`) and shown by `showMergedOnlineLists` or
   * `commitOnlineLists`: lists taken together are merged as one (the newest
   * decides for every member it gives in full), so a burst costs one merge
   * and one store change per frame.
   */
  stageOnlineList: (list: unknown) => void;
  /**
   * Merges the next slice of the lists taken so far, in order, as one (all
   * taken when a merge begins); whether that merge has more left. Lists taken
   * meanwhile wait for the next merge.
   */
  mergeStagedOnlineList: () => boolean;
  /** Shows the lists merged so far (lists not merged yet wait). */
  showMergedOnlineLists: () => void;
  /** Merges the lists still left, in order, and shows the result. */
  commitOnlineLists: () => void;
  dropStagedOnlineLists: () => void;
  setAllMembers: (list: unknown) => void;
  updateOnlineUser: (userId: string | number, patch: Record<string, unknown>) => void;
  setTyping: (channelId: string, username: string, typing: boolean) => void;
  startTyping: (channelId: string) => void;
  stopTyping: (channelId: string) => void;
  reset: () => void;
  getSnapshot: () => MembersSnapshot;
  loadSnapshot: (snapshot: Record<string, unknown>) => void;
}

/** Where "typing:start"/"typing:stop" go: the realm in view's socket (set by the wiring). */
let typingEmitter: ((event: 'typing:start' | 'typing:stop', channelId: string) => void) | null = null;
export function setTypingEmitter(emit: typeof typingEmitter): () => void {
  typingEmitter = emit;
  return () => {
    if (typingEmitter === emit) typingEmitter = null;
  };
}

const expiries = new Map<string, ReturnType<typeof setTimeout>>();
const clearExpiries = () => {
  for (const t of expiries.values()) clearTimeout(t);
  expiries.clear();
};

interface ById {
  get(id: string): Member | undefined;
}

/**
 * Each record of a list reply merged over its earlier one in the same list, then the other list's; records that do
 * not read are left out, unchanged records keep their object.
 */
function mergeList(raw: unknown, same: ById, other: ById): { list: Member[]; byId: Map<string, Member> } {
  const merge = new ListMerge(raw, same, other);
  merge.step(Infinity);
  return merge.result();
}

/** `mergeList` done a slice of records at a time. */
class ListMerge {
  private readonly records: readonly unknown[];
  private readonly byId = new Map<string, Member>();
  private next = 0;

  constructor(
    raw: unknown,
    private readonly same: ById,
    private readonly other: ById,
  ) {
    this.records = Array.isArray(raw) ? raw : [];
  }

  /** Merges up to `count` more records; how many it took. */
  step(count: number): number {
    const start = this.next;
    const end = Math.min(this.records.length, this.next + count);
    for (; this.next < end; this.next++) {
      const r = this.records[this.next];
      const id = rawMemberId(r);
      if (id === null) continue;
      const merged = mergeRawKeeping(r, this.byId.get(id) ?? this.same.get(id), this.other.get(id));
      if (merged) this.byId.set(id, merged);
    }
    return this.next - start;
  }

  get done(): boolean {
    return this.next >= this.records.length;
  }

  result(): { list: Member[]; byId: Map<string, Member> } {
    return { list: [...this.byId.values()], byId: this.byId };
  }
}

const asList = (raw: unknown): readonly unknown[] => (Array.isArray(raw) ? raw : []);

/**
 * Full online lists in their order merged over `same`, with the result of
 * merging them one by one, but reading the earlier lists only for the
 * members the newest one does not give in full. Each member's record
 * depends only on its own records in each list (absent from a list: no
 * longer online), so those members are merged through the earlier lists on
 * their own, and everyone else straight from the newest list.
 */
function mergeLists(lists: readonly unknown[], same: ReadonlyMap<string, Member>, other: ReadonlyMap<string, Member>): MergeJob {
  const last = lists[lists.length - 1];
  if (lists.length === 1) return new MergeJob([last], same, other, null);
  const covered = new Set<string>();
  const partial = new Set<string>();
  for (const r of asList(last)) {
    const id = rawMemberId(r);
    if (id === null) continue;
    if (coversAllFields(r)) covered.add(id);
    else partial.add(id);
  }
  for (const id of covered) partial.delete(id);
  if (partial.size === 0) return new MergeJob([last], same, other, null);
  const earlier = lists.slice(0, -1).map((raw) =>
    asList(raw).filter((r) => {
      const id = rawMemberId(r);
      return id !== null && partial.has(id);
    }),
  );
  return new MergeJob([...earlier, last], same, other, partial);
}

/**
 * Lists merged one after the other, a slice of records at a time. With
 * `partial`, the lists before the last hold only those members, and the last
 * list takes them from what the earlier ones made and everyone else from `same`.
 */
class MergeJob {
  private merge: ListMerge;
  private at = 0;

  constructor(
    private readonly lists: readonly unknown[],
    private readonly same: ById,
    private readonly other: ById,
    private readonly partial: ReadonlySet<string> | null,
  ) {
    this.merge = this.begin(same);
  }

  private begin(before: ById): ListMerge {
    const last = this.at === this.lists.length - 1;
    const partial = this.partial;
    const same = this.same;
    const base: ById = last && partial ? { get: (id) => (partial.has(id) ? before.get(id) : same.get(id)) } : before;
    return new ListMerge(this.lists[this.at], base, this.other);
  }

  /** Merges up to `count` more records; whether all are merged. */
  step(count: number): boolean {
    let left = count;
    for (;;) {
      left -= this.merge.step(left);
      if (!this.merge.done) return false;
      if (this.at === this.lists.length - 1) return true;
      this.at++;
      this.merge = this.begin(this.merge.result().byId);
      if (left <= 0) return false;
    }
  }

  result(): { list: Member[]; byId: Map<string, Member> } {
    return this.merge.result();
  }
}

const sameList = (a: readonly Member[], b: readonly Member[]) => a.length === b.length && a.every((m, i) => m === b[i]);

function debugPresence(list: readonly Member[]): void {
  try {
    if (localStorage.getItem(STORAGE_KEYS.debugPresence) !== '1') return;
  } catch {
    return;
  }
  console.debug('[presence-debug] store', list.length, list.slice(0, 8).map((u) => `${u.username}:${u.status ?? ''}`));
}

/** Online lists taken but not merged yet, oldest first. */
let unmerged: unknown[] = [];
/** Online lists merged but not shown yet. */
let staged: { list: Member[]; byId: Map<string, Member> } | null = null;
/** The merge under way, of lists taken from `unmerged`. */
let merging: MergeJob | null = null;
const clearStaged = () => {
  unmerged = [];
  staged = null;
  merging = null;
};

/**
 * Records merged per call of `mergeStagedOnlineList`: a list of thousands is
 * merged over several tasks, so that no task holds all of it (and whatever
 * collection of garbage falls in it).
 */
export const MERGE_SLICE = 1_000;

const mapOf = (list: readonly Member[]) => new Map(list.map((m) => [m.id, m]));

export const useMembersStore = create<MembersState>()((set, get) => ({
  onlineUsers: [],
  allMembers: [],
  onlineById: new Map(),
  memberById: new Map(),
  typingUsers: {},

  setOnlineUsers: (list) => get().applyOnlineLists([list]),

  applyOnlineLists: (lists) => {
    for (const raw of lists) get().stageOnlineList(raw);
    get().commitOnlineLists();
  },

  stageOnlineList: (raw) => {
    unmerged.push(raw);
  },

  mergeStagedOnlineList: () => {
    if (!merging) {
      if (unmerged.length === 0) return false;
      const lists = unmerged;
      unmerged = [];
      const s = get();
      const base = staged ?? { list: s.onlineUsers, byId: s.onlineById };
      merging = mergeLists(lists, base.byId, s.memberById);
    }
    if (!merging.step(MERGE_SLICE)) return true;
    staged = merging.result();
    merging = null;
    return false;
  },

  commitOnlineLists: () => {
    while (get().mergeStagedOnlineList() || unmerged.length > 0);
    get().showMergedOnlineLists();
  },

  showMergedOnlineLists: () => {
    const next = staged;
    staged = null;
    const s = get();
    if (!next || sameList(next.list, s.onlineUsers)) return;
    debugPresence(next.list);
    set({ onlineUsers: next.list, onlineById: next.byId });
  },

  dropStagedOnlineLists: () => {
    clearStaged();
  },

  setAllMembers: (list) => {
    // lists merged before come first
    get().commitOnlineLists();
    const s = get();
    const next = mergeList(list, s.memberById, s.onlineById);
    if (sameList(next.list, s.allMembers)) return;
    set({ allMembers: next.list, memberById: next.byId });
  },

  updateOnlineUser: (userId, patch) => {
    get().commitOnlineLists();
    const id = String(userId);
    const s = get();
    const apply = (list: Member[], byId: ReadonlyMap<string, Member>) => {
      const before = byId.get(id);
      if (!before) return null;
      const read = readMember({ ...patch, id, username: typeof patch.username === 'string' ? patch.username : before.username });
      if (!read) return null;
      const merged = mergeMember(read, before);
      if (sameMember(before, merged)) return null;
      const nextMap = new Map(byId);
      nextMap.set(id, merged);
      return { list: list.map((m) => (m.id === id ? merged : m)), byId: nextMap };
    };
    const online = apply(s.onlineUsers, s.onlineById);
    const members = apply(s.allMembers, s.memberById);
    if (!online && !members) return;
    set({
      ...(online ? { onlineUsers: online.list, onlineById: online.byId } : {}),
      ...(members ? { allMembers: members.list, memberById: members.byId } : {}),
    });
  },

  setTyping: (channelId, username, typing) => {
    const key = `${channelId}\u0000${username}`;
    const t = expiries.get(key);
    if (t !== undefined) clearTimeout(t);
    expiries.delete(key);
    const names = own(get().typingUsers, channelId) ?? [];
    if (typing) {
      expiries.set(
        key,
        setTimeout(() => get().setTyping(channelId, username, false), TYPING_EXPIRY_MS),
      );
      if (!names.includes(username)) set((st) => ({ typingUsers: { ...st.typingUsers, [channelId]: [...names, username] } }));
      return;
    }
    if (names.includes(username)) set((st) => ({ typingUsers: { ...st.typingUsers, [channelId]: names.filter((n) => n !== username) } }));
  },
  startTyping: (channelId) => typingEmitter?.('typing:start', channelId),
  stopTyping: (channelId) => typingEmitter?.('typing:stop', channelId),

  reset: () => {
    clearStaged();
    clearExpiries();
    set({ onlineUsers: [], allMembers: [], onlineById: new Map(), memberById: new Map(), typingUsers: {} });
  },
  getSnapshot: () => ({ onlineUsers: get().onlineUsers, allMembers: get().allMembers }),
  loadSnapshot: (snapshot) => {
    clearStaged();
    clearExpiries();
    const onlineUsers = readMemberList(snapshot.onlineUsers);
    const allMembers = readMemberList(snapshot.allMembers);
    set({ onlineUsers, allMembers, onlineById: mapOf(onlineUsers), memberById: mapOf(allMembers), typingUsers: {} });
  },
}));
