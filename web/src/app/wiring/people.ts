import { useDirectChatStore } from '../../dms/store';
import { useFriendsStore } from '../../friends/store';
import { useMembersStore } from '../../members/store';
import { followOtherTabs, presenceSources, useBlockedUsersStore, type LivePresence } from '../../people';
import { voiceHooks } from '../../voice/store';

type PresenceRecord = {
  status?: string | null;
  clients?: string[] | null;
  customStatusText?: string | null;
  activityType?: string | null;
  activityText?: string | null;
  activityStartedAt?: number | null;
};

const live = (r: PresenceRecord | undefined | null): LivePresence | null =>
  r && r.status
    ? {
        status: r.status,
        ...(r.clients ? { clients: r.clients } : {}),
        customStatusText: r.customStatusText ?? null,
        activityType: r.activityType ?? null,
        activityText: r.activityText ?? null,
        activityStartedAt: r.activityStartedAt ?? null,
      }
    : null;

const firstOf = <T>(ids: readonly string[], find: (id: string) => T | undefined | null): T | null => {
  for (const id of ids) {
    const found = find(id);
    if (found) return found;
  }
  return null;
};

/**
 * People's lists at the root: other tabs' changes followed; voice plays nothing of a blocked user; the profile
 * viewer's live presence from the realm's members, the friends and the direct conversations.
 */
export function installPeople(): () => void {
  const undos = [
    followOtherTabs(),
    voiceHooks.install({ isBlocked: (userId) => useBlockedUsersStore.getState().isBlocked(userId) }),
    presenceSources.install({
      onlineUsers: (ids) => firstOf(ids, (id) => live(useMembersStore.getState().onlineById.get(id))),
      isMember: (ids) => ids.some((id) => useMembersStore.getState().memberById.has(id)),
      friends: (ids) => firstOf(ids, (id) => live(useFriendsStore.getState().friends.find((f) => String(f.id) === id))),
      conversations: (ids) =>
        firstOf(ids, (id) => {
          const c = useDirectChatStore.getState().conversations.find((x) => x.otherUserId === id);
          return c ? live({ status: c.otherStatus }) : null;
        }),
    }),
  ];
  return () => {
    for (const undo of undos.reverse()) undo();
  };
}
