import { useMemo } from 'react';
import { useAuthStore } from '../auth/store';
import { useChannelStore, type RealmChannel } from '../channels/store';
import { channelRights, permissionViewOf, type ChannelRights, type PermissionView } from './rights';

/** The signed-in user's rights on the realm in view. */
export function usePermissionView(): PermissionView {
  const role = useAuthStore((s) => s.user?.role ?? null);
  const permissions = useAuthStore((s) => s.user?.permissions ?? 0);
  const isOwner = useAuthStore((s) => s.user?.isOwner === true);
  const viewAsRole = useAuthStore((s) => s.user?.viewAsRole ?? null);
  return useMemo(() => permissionViewOf({ role, permissions, isOwner, viewAsRole }), [role, permissions, isOwner, viewAsRole]);
}

/** Every right a view asks about a channel (the active one when no id is given), or about the realm without a channel. */
export function useChannelRights(channelId?: string | null): ChannelRights {
  const view = usePermissionView();
  const channel = useChannelStore((s): RealmChannel | null => {
    const id = channelId === undefined ? s.activeChannelId : channelId;
    return id === null ? null : (s.channels.find((c) => c.id === id) ?? null);
  });
  return useMemo(() => channelRights(view, channel), [view, channel]);
}
