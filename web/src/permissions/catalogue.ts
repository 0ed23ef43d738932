// The permission catalogue of a realm. Every right is one bit of a
// permission number; bits 0-48 are in use, so every number fits a double
// exactly, but JavaScript's bit operators work on 32 bits: all arithmetic
// here is on BigInt masks.

export type PermissionGroupName = 'USER' | 'HELPER' | 'MOD' | 'ADMIN' | 'CO_OWNER' | 'EXTRA';

export interface PermissionEntry {
  key: string;
  bit: number;
  /** 2 to the power `bit` */
  mask: bigint;
  group: PermissionGroupName;
  label: string | null;
  description: string | null;
}

type Row = readonly [key: string, bit: number, group: PermissionGroupName, label: string | null, description: string | null];

const ROWS = [
  ['VIEW_CHANNELS', 0, 'USER', 'View Channels', 'See channels in the server'],
  ['READ_CHAT_HISTORY', 1, 'USER', 'Read Chat History', 'View message history in channels'],
  ['SEND_MESSAGES', 2, 'USER', 'Send Messages in Chat', 'Send messages in text channels'],
  ['SEND_MESSAGES_IN_THREADS', 3, 'USER', 'Send Messages in Threads', 'Send messages in thread discussions'],
  ['SEND_MESSAGES_IN_POSTS', 4, 'USER', 'Send Messages in Posts', 'Send messages in forum posts'],
  ['SEND_VOICE_MESSAGES', 5, 'USER', 'Send Voice Messages in Chat', 'Send voice message attachments'],
  ['CREATE_PUBLIC_THREADS', 6, 'USER', 'Create Public Threads', 'Create public thread discussions'],
  ['CREATE_POST_IN_FORUMS', 7, 'USER', 'Create Post in Forums', 'Create new forum posts'],
  ['EMBED_LINKS', 8, 'USER', 'Embed Links', 'Post links with embeds/previews'],
  ['ATTACH_FILES', 9, 'USER', 'Attach Files', 'Upload and attach files to messages'],
  ['ADD_REACTIONS', 10, 'USER', 'Add Reactions', 'React to messages with emoji'],
  ['SCREENSHARE', 11, 'USER', 'Screenshare', 'Share screen in voice channels'],
  ['CAMERA', 12, 'USER', 'Camera', 'Use camera in voice channels'],
  ['CONNECT_TO_VOICE', 13, 'USER', 'Connect to Voice', 'Join voice channels'],
  ['USE_VOICE_ACTIVITY', 14, 'USER', 'Use Voice Activity', 'Use voice activation detection'],
  ['USE_PUSH_TO_TALK', 15, 'USER', 'Use Push-To-Talk', 'Use push-to-talk in voice'],
  ['SEND_AUTO_TTS', 16, 'USER', 'Send Auto TTS in Chat', 'Send text-to-speech messages'],
  ['CHANGE_SELF_NICKNAME', 17, 'USER', 'Change Self Nickname', 'Change own nickname'],
  ['BYPASS_SLOWMODE', 18, 'HELPER', 'Bypass Slowmode', 'Send messages without slowmode restrictions'],
  ['MANAGE_MESSAGES', 19, 'HELPER', 'Manage Messages', 'Edit and delete any messages'],
  ['PIN_MESSAGES', 20, 'HELPER', 'Pin Messages', 'Pin and unpin messages in channels'],
  ['TIMEOUT_USER', 21, 'HELPER', 'Timeout User', 'Temporarily restrict users from messaging'],
  ['MOVE_VOICE_MEMBERS', 22, 'HELPER', 'Move Voice Members', 'Move members between voice channels'],
  ['SERVER_DEAFEN_MEMBERS', 23, 'HELPER', 'Server Deafen Members', 'Server-deafen members in voice'],
  ['SERVER_MUTE_MEMBERS', 24, 'HELPER', 'Server Mute Members', 'Server-mute members in voice'],
  ['ACCEPT_OR_REJECT_MEMBER_APPLICATION', 25, 'HELPER', 'Accept or Reject Member Application', 'Process membership applications'],
  ['CREATE_EVENTS', 26, 'MOD', 'Create Events', 'Create and schedule server events'],
  ['CREATE_POLLS', 27, 'MOD', 'Create Polls', 'Create polls for members to vote on'],
  ['CREATE_PRIVATE_THREADS', 28, 'MOD', 'Create Private Threads', 'Create private thread discussions'],
  ['KICK_MEMBER', 29, 'MOD', 'Kick Member', 'Remove members (they can rejoin)'],
  ['MENTION_EVERYONE', 30, 'MOD', 'Mention @everyone, @here, and All Roles', 'Use @everyone, @here, and mention all roles'],
  ['MANAGE_NICKNAMES', 31, 'MOD', 'Manage Nicknames', "Change other members' nicknames"],
  ['MANAGE_POSTS', 32, 'MOD', 'Manage Posts', 'Manage forum posts and threads'],
  ['MANAGE_EVENTS', 33, 'MOD', 'Manage Events', 'Edit and delete server events'],
  ['MANAGE_CUSTOM_EMOTES', 34, 'MOD', 'Manage Custom Emotes', 'Add, edit, and delete custom emoji'],
  ['MANAGE_CUSTOM_STICKERS', 35, 'MOD', 'Manage Custom Stickers', 'Add, edit, and delete custom stickers'],
  ['VIEW_AUDIT_LOG', 36, 'MOD', 'View Audit Log', 'View server audit logs and moderation history'],
  ['BAN_MEMBER', 37, 'ADMIN', 'Ban Member', 'Permanently ban members from the server'],
  ['TOGGLE_LOCAL_REGISTERING', 38, 'ADMIN', 'Toggle Local Registering', 'Enable/disable new user registration'],
  ['MANAGE_WEBHOOKS', 39, 'ADMIN', 'Manage Webhooks', 'Create and manage webhooks'],
  ['MANAGE_CHANNELS', 40, 'ADMIN', 'Manage Channels', 'Create, edit, and delete channels'],
  ['MANAGE_ROLES', 41, 'ADMIN', 'Manage Roles', 'Create, edit, and delete roles'],
  ['CREATE_INVITE', 42, 'ADMIN', 'Create Invite', 'Create invite links for channels and servers'],
  ['ADMINISTRATOR', 43, 'CO_OWNER', 'Administrator', 'Grants all permissions except ownership transfer. Can be revoked by owner.'],
  ['USE_EXTERNAL_EMOTES', 44, 'EXTRA', 'Use External Emotes', 'Use emotes from other servers'],
  ['USE_EXTERNAL_STICKERS', 45, 'EXTRA', 'Use External Stickers', 'Use stickers from other servers'],
  ['SCHEDULE_MESSAGES', 46, 'EXTRA', 'Schedule Messages', 'Schedule messages to be sent at a future time'],
  ['PLAY_IN_THEATER', 47, 'EXTRA', null, null],
  ['MANAGE_BOTS', 48, 'EXTRA', 'Manage Bots', 'Create bot accounts, manage their tokens and profiles'],
] as const satisfies readonly Row[];

type BaseKey = (typeof ROWS)[number][0];

export const PERMISSION_ENTRIES: readonly PermissionEntry[] = (ROWS as readonly Row[]).map(([key, bit, group, label, description]) => ({
  key,
  bit,
  mask: 1n << BigInt(bit),
  group,
  label,
  description,
}));

const byKey = Object.fromEntries(PERMISSION_ENTRIES.map((e) => [e.key, e.mask])) as Record<BaseKey, bigint>;
const groupOf = (name: PermissionGroupName) =>
  Object.fromEntries(PERMISSION_ENTRIES.filter((e) => e.group === name).map((e) => [e.key, e.mask])) as Record<string, bigint>;

/** Every key and alias at the top level (BigInt masks), and the five groups by name. */
export const PERMISSIONS = {
  ...byKey,
  USE_EXTERNAL_EMOJIS: byKey.USE_EXTERNAL_EMOTES,
  SEND_MEDIA: byKey.ATTACH_FILES,
  MANAGE_SERVER: byKey.MANAGE_ROLES,
  ASSIGN_ROLES: byKey.MANAGE_ROLES,
  EDIT_MESSAGES: byKey.MANAGE_MESSAGES,
  DELETE_MESSAGES: byKey.MANAGE_MESSAGES,
  CREATE_THREADS: byKey.CREATE_PUBLIC_THREADS,
  CREATE_INVITES: byKey.CREATE_INVITE,
  USER: groupOf('USER'),
  HELPER: groupOf('HELPER'),
  MOD: groupOf('MOD'),
  ADMIN: groupOf('ADMIN'),
  CO_OWNER: groupOf('CO_OWNER'),
} as const;

/** A permission mask by key (aliases included). */
export const P = (key: PermissionKey): bigint => PERMISSIONS[key];

export type PermissionKey =
  | BaseKey
  | 'USE_EXTERNAL_EMOJIS'
  | 'SEND_MEDIA'
  | 'MANAGE_SERVER'
  | 'ASSIGN_ROLES'
  | 'EDIT_MESSAGES'
  | 'DELETE_MESSAGES'
  | 'CREATE_THREADS'
  | 'CREATE_INVITES';

/** All 49 bits: 2^49 - 1. */
export const ALL_PERMISSION_BITS = (1n << 49n) - 1n;

export interface PermissionGroup {
  id: string;
  label: string;
  keys: string[];
}

const keysOfBits = (bits: number[]) => bits.map((b) => PERMISSION_ENTRIES[b].key);

/** The editors' groups, in the order they are shown. */
export const PERMISSION_GROUPS: readonly PermissionGroup[] = [
  { id: 'userGeneral', label: 'User General Permissions', keys: keysOfBits([...Array.from({ length: 18 }, (_, i) => i), 44, 45, 46, 42]) },
  { id: 'helperGeneral', label: 'Helper General Permissions', keys: keysOfBits([18, 19, 20, 21, 22, 23, 24, 25]) },
  { id: 'modGeneral', label: 'Mod General Permissions', keys: keysOfBits([26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36]) },
  { id: 'adminGeneral', label: 'Admin General Permissions', keys: keysOfBits([37, 38, 39, 48, 40, 41]) },
  { id: 'coOwner', label: 'Co-Owner Permissions', keys: keysOfBits([43]) },
];

/** Rows shown for realms imported from other services' templates: mask 0, they grant nothing. */
export const IMPORT_ONLY_GROUP = {
  id: 'discordImportOnly',
  label: 'Discord Import Only (Display Only - No Function)',
  rows: [
    ['USE_ACTIVITIES', 'Use Activities'],
    ['USE_EXTERNAL_APPS', 'Use External Apps'],
    ['USE_APPLICATION_COMMANDS', 'Use Application Commands'],
    ['USE_SOUNDBOARD', 'Use Soundboard'],
    ['USE_EXTERNAL_SOUNDS', 'Use External Sounds'],
    ['VIEW_SERVER_INSIGHTS', 'View Server Insights'],
    ['PRIORITY_SPEAKER', 'Priority Speaker'],
    ['REQUEST_TO_SPEAK', 'Request to Speak'],
    ['SET_VOICE_CHANNEL_STATUS', 'Set Voice Channel Status'],
  ].map(([key, label]) => ({ key, label, mask: 0n, description: `Discord-only: ${label}` })),
} as const;
