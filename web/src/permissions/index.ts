export { IMPORT_ONLY_GROUP, P, PERMISSIONS, PERMISSION_ENTRIES, PERMISSION_GROUPS, type PermissionKey } from './catalogue';
export { hasChannelPermission, hasPermission, normalizeOverwrites, overwriteState, setOverwriteState, toPermissionBits, type OverwriteState, type PermissionOverwrite } from './check';
export { channelRights, permissionViewOf } from './rights';
export { useChannelRights, usePermissionView } from './usePermissions';
export { useViewAsStore } from './viewAs';
