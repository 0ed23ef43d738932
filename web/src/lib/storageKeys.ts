// Every key the client keeps in the browser's storage. Plain keys begin
// "vantoria.", persisted stores "vantoria-", debug and per-user keys
// "vantoria:", the session and the realm registry "vantoria_".

export const STORAGE_KEYS = {
  // local storage
  settings: 'vantoria.settings',
  uiPreferences: 'vantoria-ui-preferences',
  version: 'vantoria-version',
  debugGameActivity: 'vantoria:debug-game-activity',
  voiceDebugReset: 'vantoria:voice-debug-reset',
  customThemes: 'vantoria.custom-themes',
  keybinds: 'vantoria.keybinds.v1',
  session: 'vantoria_session',
  servers: 'vantoria_servers',
  activeServer: 'vantoria_active_server',
  lastChannels: 'vantoria_last_channels',
  serverLayout: 'vantoria_server_layout',
  serverFolders: 'vantoria_server_folders',
  deviceId: 'vantoria.device-id',
  deviceName: 'vantoria.device-name',
  deviceDmPrivateKey: 'vantoria.device-dm-private-key',
  deviceNotificationPrivateKey: 'vantoria.device-notification-private-key',
  realtimeReconnect: 'vantoria.realtimeReconnect.v1',
  notificationDmPreviews: 'vantoria.notification-dm-previews.v1',
  soundDebug: 'vantoria:sound-debug',
  pinnedItems: 'vantoria-pinned-items',
  notes: 'vantoria-notes',
  nicknames: 'vantoria-nicknames',
  blockedUsers: 'vantoria-blocked-users',
  debugPresence: 'vantoria:debug-presence',
  debugViewAs: 'vantoria:debug-view-as',
  theaterPipFrame: 'vantoria.theaterPipFrame',
  theaterVideoVolumePct: 'vantoria.theaterVideoVolumePct',
  processIdentifier: 'vantoria:process-identifier',
  dismissedImportBanner: 'dismissedImportBanner',
  importNoticePending: 'vantoria.import-notice-pending',
  // session storage
  softReloadBypassSplash: 'vantoria.softReloadBypassSplash',
  softReloadOverlay: 'vantoria.softReloadOverlay',
} as const;

/** Keys made from a prefix and an id. */
export const STORAGE_KEY_PREFIXES = {
  dmConversationSecret: 'vantoria.dm-conversation-secret.',
  socialProfileConfig: 'vantoria:social-profile-config:',
  centralPresence: 'vantoria:central-presence:',
  autoActivity: 'vantoria:auto-activity:',
  manualActivity: 'vantoria:manual-activity:',
  launchProof: 'vantoria.launch-proof.', // session storage
  dmDatabase: 'vantoria-dms-', // IndexedDB database name
  localNotesKey: 'vantoria.notes-key.', // + realm address + "." + user id
} as const;

export const dmConversationSecretKey = (a: string, b: string): string =>
  `${STORAGE_KEY_PREFIXES.dmConversationSecret}${a}.${b}`;
export const socialProfileConfigKey = (userId: string): string => STORAGE_KEY_PREFIXES.socialProfileConfig + userId;
export const centralPresenceKey = (userId: string): string => STORAGE_KEY_PREFIXES.centralPresence + userId;
export const launchProofKey = (deviceId: string): string => STORAGE_KEY_PREFIXES.launchProof + deviceId;
export const localNotesKeyName = (serverUrl: string, userId: string): string => `${STORAGE_KEY_PREFIXES.localNotesKey}${serverUrl}.${userId}`;
