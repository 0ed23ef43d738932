export { ALL_PERMISSION_BITS, IMPORT_ONLY_GROUP, P, PERMISSIONS, PERMISSION_ENTRIES, PERMISSION_GROUPS, type PermissionKey } from './catalogue';
export {
  hasChannelPermission,
  hasPermission,
  normalizeOverwrites,
  overwriteState,
  permissionNumber,
  previewEffectivePermissions,
  setOverwriteState,
  toPermissionBits,
  type OverwriteState,
  type PermissionOverwrite,
} from './check';
export { channelRights, permissionViewOf, type ChannelRights, type PermissionView } from './rights';
export { useChannelRights, usePermissionView } from './usePermissions';
export { useViewAsStore, type ViewAsRole } from '../stores/viewAsStore';
