// Friends of a central account: the friend list, requests in both
// directions and the private personal roles that group friends in the home
// hub. The two lists are paced (see pacing.ts); everything else goes out when
// asked.
import { create } from 'zustand';
import { createAuthenticatedApi } from '../api/central';
import { failureText, readFailure } from '../api/errors';
import { encodeId } from '../realms/port';
import { useAuthStore } from '../auth/store';
import { createLoadGate } from './pacing';
import {
  readFriend,
  readFriends,
  readPersonalRoles,
  readRequests,
  type Friend,
  type IncomingRequest,
  type OutgoingRequest,
  type PersonalRole,
  type RoleAssignments,
} from './records';

export const MAX_PERSONAL_ROLES = 69;
export const DEFAULT_ROLE_COLOR = '#6366F1';

export const FRIEND_TEXTS = {
  sendFailed: 'Failed to send request',
  acceptFailed: 'Failed to accept request',
  rejectFailed: 'Failed',
  removeFailed: 'Failed to remove friend',
  createRoleFailed: 'Failed to create personal role',
  updateRoleFailed: 'Failed to update personal role',
  deleteRoleFailed: 'Failed to delete personal role',
  assignFailed: 'Failed to update personal role assignment',
} as const;

export interface FriendsState {
  friends: Friend[];
  incoming: IncomingRequest[];
  outgoing: OutgoingRequest[];
  personalRoles: PersonalRole[];
  roleAssignments: RoleAssignments;
  loading: boolean;
  error: string | null;

  fetchFriends: (options?: { force?: boolean }) => Promise<void>;
  fetchRequests: (options?: { force?: boolean }) => Promise<void>;
  sendRequest: (username: string) => Promise<void>;
  acceptRequest: (requestId: string) => Promise<void>;
  rejectRequest: (requestId: string) => Promise<void>;
  removeFriend: (friendId: string) => Promise<void>;
  loadPersonalRoles: () => Promise<void>;
  createPersonalRole: (name: string, color: string | null) => Promise<void>;
  updatePersonalRole: (id: string, name: string, color: string | null) => Promise<void>;
  deletePersonalRole: (id: string) => Promise<void>;
  setFriendRoleAssigned: (friendId: string, roleId: string, assigned: boolean) => Promise<void>;
  clearError: () => void;
  reset: () => void;
}

const friendsGate = createLoadGate();
const requestsGate = createLoadGate();
// a sign-out between a request and its reply keeps the reply out of the next session
let epoch = 0;

/** Only a central session with a token talks to the friends routes. */
const centralSession = (): boolean => {
  const auth = useAuthStore.getState();
  return auth.user?.accountType === 'central' && !!auth.token;
};

const emptyAssignments = (): RoleAssignments => Object.create(null) as RoleAssignments;

const initial = () => ({
  friends: [] as Friend[],
  incoming: [] as IncomingRequest[],
  outgoing: [] as OutgoingRequest[],
  personalRoles: [] as PersonalRole[],
  roleAssignments: emptyAssignments(),
  loading: false,
  error: null as string | null,
});

/** A failed paced load: a 429 starts the back-off, anything else changes nothing. */
function pacedFailure(gate: ReturnType<typeof createLoadGate>, err: unknown): false {
  const f = readFailure(err);
  if (f.status === 429) gate.backOff(f.retryAfter, Date.now());
  return false;
}

export const useFriendsStore = create<FriendsState>()((set, get) => ({
  ...initial(),

  fetchFriends: ({ force = false } = {}) => {
    if (!centralSession()) return Promise.resolve();
    return friendsGate.run(force, async () => {
      const mine = epoch;
      set({ loading: true });
      try {
        const { data } = await createAuthenticatedApi().get('/api/friends');
        if (mine === epoch) set({ friends: readFriends(data) });
        return true;
      } catch (err) {
        return pacedFailure(friendsGate, err);
      } finally {
        if (mine === epoch) set({ loading: false });
      }
    });
  },

  fetchRequests: ({ force = false } = {}) => {
    if (!centralSession()) return Promise.resolve();
    return requestsGate.run(force, async () => {
      const mine = epoch;
      try {
        const { data } = await createAuthenticatedApi().get('/api/friends/requests');
        if (mine === epoch) set(readRequests(data));
        return true;
      } catch (err) {
        return pacedFailure(requestsGate, err);
      }
    });
  },

  sendRequest: async (username) => {
    set({ error: null });
    try {
      await createAuthenticatedApi().post('/api/friends/request', { username });
    } catch (err) {
      set({ error: failureText(err, FRIEND_TEXTS.sendFailed) });
      return;
    }
    await get().fetchRequests({ force: true });
  },

  acceptRequest: async (requestId) => {
    try {
      const { data } = await createAuthenticatedApi().post('/api/friends/accept', { requestId });
      const friend = readFriend(data);
      set((s) => ({
        friends: friend && !s.friends.some((f) => f.id === friend.id) ? [...s.friends, friend] : s.friends,
        incoming: s.incoming.filter((r) => r.id !== requestId),
      }));
    } catch (err) {
      set({ error: failureText(err, FRIEND_TEXTS.acceptFailed) });
    }
  },

  rejectRequest: async (requestId) => {
    try {
      await createAuthenticatedApi().post('/api/friends/reject', { requestId });
      set((s) => ({ incoming: s.incoming.filter((r) => r.id !== requestId), outgoing: s.outgoing.filter((r) => r.id !== requestId) }));
    } catch (err) {
      set({ error: failureText(err, FRIEND_TEXTS.rejectFailed) });
    }
  },

  removeFriend: async (friendId) => {
    try {
      await createAuthenticatedApi().delete(`/api/friends/${encodeId(friendId)}`);
      set((s) => {
        const roleAssignments = emptyAssignments();
        for (const [k, ids] of Object.entries(s.roleAssignments)) if (k !== friendId) roleAssignments[k] = ids;
        return { friends: s.friends.filter((f) => f.id !== friendId), roleAssignments };
      });
    } catch (err) {
      set({ error: failureText(err, FRIEND_TEXTS.removeFailed) });
    }
  },

  loadPersonalRoles: async () => {
    if (!centralSession()) return;
    const mine = epoch;
    try {
      const { data } = await createAuthenticatedApi().get('/api/friends/personal-roles');
      const { roles, assignments } = readPersonalRoles(data);
      if (mine === epoch) set({ personalRoles: roles, roleAssignments: assignments });
    } catch {
      // the roles shown stay as they were
    }
  },

  createPersonalRole: async (name, color) => {
    try {
      await createAuthenticatedApi().post('/api/friends/personal-roles', { name, color });
    } catch (err) {
      set({ error: failureText(err, FRIEND_TEXTS.createRoleFailed) });
      return;
    }
    await get().loadPersonalRoles();
  },

  updatePersonalRole: async (id, name, color) => {
    try {
      await createAuthenticatedApi().put(`/api/friends/personal-roles/${encodeId(id)}`, { name, color });
    } catch (err) {
      set({ error: failureText(err, FRIEND_TEXTS.updateRoleFailed) });
      return;
    }
    await get().loadPersonalRoles();
  },

  deletePersonalRole: async (id) => {
    try {
      await createAuthenticatedApi().delete(`/api/friends/personal-roles/${encodeId(id)}`);
    } catch (err) {
      set({ error: failureText(err, FRIEND_TEXTS.deleteRoleFailed) });
      return;
    }
    await get().loadPersonalRoles();
  },

  setFriendRoleAssigned: async (friendId, roleId, assigned) => {
    try {
      await createAuthenticatedApi().put(`/api/friends/personal-roles/${encodeId(roleId)}/friends/${encodeId(friendId)}`, { assigned });
    } catch (err) {
      set({ error: failureText(err, FRIEND_TEXTS.assignFailed) });
      return;
    }
    set((s) => {
      const roleAssignments = emptyAssignments();
      Object.assign(roleAssignments, s.roleAssignments);
      const had = Object.hasOwn(s.roleAssignments, friendId) ? s.roleAssignments[friendId] : [];
      const without = had.filter((r) => r !== roleId);
      roleAssignments[friendId] = assigned ? [...without, roleId] : without;
      return { roleAssignments };
    });
  },

  clearError: () => set({ error: null }),

  reset: () => {
    epoch += 1;
    friendsGate.reset();
    requestsGate.reset();
    set(initial());
  },
}));

/** The role ids assigned to a friend. */
export const rolesOfFriend = (assignments: RoleAssignments, friendId: string): string[] =>
  Object.hasOwn(assignments, friendId) ? assignments[friendId] : [];
