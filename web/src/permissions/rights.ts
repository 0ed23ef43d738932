import { PERMISSIONS } from './catalogue';
import { hasChannelPermission, hasPermission, type PermissionInput } from './check';

// Every right a view asks about the realm or one of its channels, answered
// in one place.

/** What the realm says about the signed-in user (the "/api/auth/me" user record). */
export interface PermissionView {
  permissions: PermissionInput;
  /** a view-as session runs: the realm applies a chosen role to the user's checks */
  isRoleView: boolean;
  /**
   * The one meaning of "privileged" in this client: outside a role view, the
   * user's realm role is "owner" or "admin", or the user owns the realm.
   * (ADMINISTRATOR needs no separate test: `hasPermission` grants every bit to it.)
   */
  isPrivilegedView: boolean;
}

export interface RealmUserFields {
  role?: string | null;
  permissions?: unknown;
  isOwner?: boolean;
  viewAsRole?: unknown;
}

export function permissionViewOf(user: RealmUserFields | null | undefined): PermissionView {
  const isRoleView = user?.viewAsRole !== undefined && user?.viewAsRole !== null && user?.viewAsRole !== '';
  const role = user?.role ?? null;
  return {
    permissions: user?.permissions ?? 0,
    isRoleView,
    isPrivilegedView: !isRoleView && (role === 'owner' || role === 'admin' || user?.isOwner === true),
  };
}

export interface ChannelLike {
  type?: string;
  effective_permissions?: unknown;
}

export interface ChannelRights {
  privileged: boolean;
  canView: boolean;
  canReadHistory: boolean;
  /** in the channel's main list (threads and forum posts use their own right) */
  canSend: boolean;
  canSendInThreads: boolean;
  canAttach: boolean;
  canBypassSlowmode: boolean;
  canSchedule: boolean;
  canUseExternalEmotes: boolean;
  canUseExternalStickers: boolean;
  canManageMessages: boolean;
  canPin: boolean;
  canCreateThreads: boolean;
  canReact: boolean;
  canCreatePosts: boolean;
  canManagePosts: boolean;
  /** sidebar editing: never while viewing as a role */
  canManageChannels: boolean;
  /** the realm settings entry: never while viewing as a role */
  canManageServer: boolean;
  canMuteMembers: boolean;
  canDeafenMembers: boolean;
  canMoveMembers: boolean;
}

/** The rights of `view` in `channel` (or on the realm when there is no channel). */
export function channelRights(view: PermissionView, channel: ChannelLike | null | undefined): ChannelRights {
  const eff = channel ? (channel.effective_permissions as PermissionInput) : undefined;
  const has = (mask: bigint) => hasChannelPermission(view.permissions, eff, mask);
  const privileged = view.isPrivilegedView;
  const sendMask = channel?.type === 'forum' ? PERMISSIONS.SEND_MESSAGES_IN_POSTS : PERMISSIONS.SEND_MESSAGES;
  const canSend = has(sendMask);
  return {
    privileged,
    canView: has(PERMISSIONS.VIEW_CHANNELS),
    canReadHistory: has(PERMISSIONS.READ_CHAT_HISTORY),
    canSend,
    canSendInThreads: has(PERMISSIONS.SEND_MESSAGES_IN_THREADS),
    canAttach: canSend && has(PERMISSIONS.ATTACH_FILES),
    canBypassSlowmode: has(PERMISSIONS.BYPASS_SLOWMODE),
    canSchedule: has(PERMISSIONS.SCHEDULE_MESSAGES),
    canUseExternalEmotes: privileged || has(PERMISSIONS.USE_EXTERNAL_EMOTES),
    canUseExternalStickers: privileged || has(PERMISSIONS.USE_EXTERNAL_STICKERS),
    canManageMessages: privileged || has(PERMISSIONS.MANAGE_MESSAGES),
    canPin: privileged || has(PERMISSIONS.PIN_MESSAGES),
    canCreateThreads: privileged || has(PERMISSIONS.CREATE_PUBLIC_THREADS),
    canReact: privileged || has(PERMISSIONS.ADD_REACTIONS),
    canCreatePosts: has(PERMISSIONS.CREATE_POST_IN_FORUMS),
    canManagePosts: privileged || has(PERMISSIONS.MANAGE_POSTS),
    canManageChannels: !view.isRoleView && hasPermission(view.permissions, PERMISSIONS.MANAGE_CHANNELS),
    canManageServer: !view.isRoleView && hasPermission(view.permissions, PERMISSIONS.MANAGE_SERVER),
    canMuteMembers: has(PERMISSIONS.SERVER_MUTE_MEMBERS),
    canDeafenMembers: has(PERMISSIONS.SERVER_DEAFEN_MEMBERS),
    canMoveMembers: has(PERMISSIONS.MOVE_VOICE_MEMBERS),
  };
}
