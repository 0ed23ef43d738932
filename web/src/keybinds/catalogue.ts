// The fixed catalogue of keyboard actions: four categories, each action with
// its label, default combinations (one binding slot per default) and a note.

/** The modal id of the keybind dialog. */
export const KEYBINDS_DIALOG_ID = 'keybinds';

export type KeybindCategoryId = 'chat' | 'messages' | 'navigation' | 'voiceVideo';

export interface KeybindCategory {
  id: KeybindCategoryId;
  title: string;
  note?: string;
}

export const KEYBIND_CATEGORIES: readonly KeybindCategory[] = [
  { id: 'chat', title: 'Chat' },
  { id: 'messages', title: 'Messages', note: 'These shortcuts work when focused on a message.' },
  { id: 'navigation', title: 'Navigation' },
  { id: 'voiceVideo', title: 'Voice and Video' },
];

export interface KeybindAction {
  id: string;
  category: KeybindCategoryId;
  label: string;
  /** default combinations in text form, one per binding slot */
  defaults: readonly string[];
  note?: string;
  /** false for the two reserved actions */
  editable: boolean;
}

const PLACEHOLDER_INBOX = 'Placeholder (inbox popout is not implemented yet).';
const PLACEHOLDER_DM_CALL = 'Placeholder (DM calling is not implemented yet).';

type Row = [id: string, label: string, defaults: string[], note?: string, editable?: boolean];

const CHAT: Row[] = [
  ['chat_mark_server_read', 'Mark server read', ['shift+escape']],
  ['chat_mark_channel_read', 'Mark channel as read', ['escape']],
  ['chat_create_private_group', 'Create a private group', ['ctrl+shift+t'], 'Placeholder (private group creation shortcut not implemented yet).'],
  ['chat_toggle_pins_popout', 'Toggle pins popout', ['ctrl+p']],
  ['chat_toggle_inbox_popout', 'Toggle inbox popout', ['ctrl+i'], PLACEHOLDER_INBOX],
  ['chat_mark_top_inbox_read', 'Mark top inbox channel read', ['ctrl+shift+e'], PLACEHOLDER_INBOX],
  ['chat_toggle_member_list_or_voice_text', 'Toggle channel member list or voice text chat', ['ctrl+u']],
  ['chat_toggle_emoji_picker', 'Toggle emoji picker', ['ctrl+e']],
  ['chat_toggle_gif_picker', 'Toggle GIF picker', ['ctrl+g'], 'Placeholder (separate GIF picker is not implemented yet).'],
  ['chat_toggle_sticker_picker', 'Toggle sticker picker', ['ctrl+s']],
  ['chat_scroll_chat', 'Scroll chat up or down', ['pageup', 'pagedown']],
  ['chat_jump_oldest_unread', 'Jump to oldest unread message', ['shift+pageup']],
  ['chat_focus_text_area_any', 'Focus text area', ['any'], 'Special behavior (Any Key) is reserved.', false],
  ['chat_upload_file', 'Upload a file', ['ctrl+shift+u']],
  ['chat_search', 'Search in current chat', ['ctrl+f']],
];

const MESSAGES: Row[] = [
  ['msg_edit', 'Edit Message', ['e']],
  ['msg_delete', 'Delete Message', ['backspace']],
  ['msg_pin', 'Pin Message', ['p']],
  ['msg_add_reaction', 'Add Reaction', ['+'], 'DMs supported. Server chat keyboard reaction picker is still pending.'],
  ['msg_reply', 'Reply', ['r']],
  ['msg_forward', 'Forward Message', ['f']],
  ['msg_speak', 'Speak Message', ['s']],
  ['msg_copy_text', 'Copy Text', ['ctrl+c']],
  ['msg_mark_unread', 'Mark Unread', ['alt+enter'], 'DM conversation unread marker supported. Server message mark-unread is still pending.'],
  ['msg_focus_text_area', 'Focus text area', ['escape']],
];

const NAVIGATION: Row[] = [
  ['nav_open_keybinds', 'Open Keybind Menu', ['ctrl+k'], 'Ctrl+K is reserved for this menu.', false],
  ['nav_between_servers', 'Navigate between servers', ['ctrl+alt+arrowup', 'ctrl+alt+arrowdown']],
  ['nav_between_channels', 'Navigate between channels', ['alt+arrowup', 'alt+arrowdown']],
  ['nav_history', 'Navigate forward and backward in page history', ['alt+arrowleft', 'alt+arrowright']],
  ['nav_unread_channels', 'Navigate between unread channels', ['shift+alt+arrowup', 'shift+alt+arrowdown']],
  ['nav_unread_mentions', 'Navigate between unread channels with mentions', ['ctrl+shift+alt+arrowup', 'ctrl+shift+alt+arrowdown']],
  ['nav_current_call', 'Navigate to current call', ['ctrl+shift+alt+v']],
  ['nav_last_server_dms', 'Toggle between last server and DMs', ['ctrl+alt+arrowright']],
  ['nav_quickswitcher', 'Toggle QuickSwitcher', ['ctrl+shift+k'], 'Placeholder (QuickSwitcher is not implemented yet). Moved from Ctrl+K because Ctrl+K opens Keybind Menu.'],
  ['nav_create_join_server', 'Create or join a server', ['ctrl+shift+n']],
];

const VOICE: Row[] = [
  ['voice_toggle_mute', 'Toggle mute', ['ctrl+shift+m']],
  ['voice_toggle_deafen', 'Toggle deafen', ['ctrl+shift+d']],
  ['voice_push_to_talk', 'Push to talk', ['`']],
  ['voice_answer_call', 'Answer incoming call', ['ctrl+enter'], PLACEHOLDER_DM_CALL],
  ['voice_decline_call', 'Decline incoming call', ['escape'], PLACEHOLDER_DM_CALL],
  ['voice_start_dm_call', 'Start call in private message or group', ["ctrl+'"], PLACEHOLDER_DM_CALL],
  ['voice_toggle_soundboard', 'Toggle soundboard', ['ctrl+shift+b'], 'Placeholder (soundboard is not implemented yet).'],
];

const rows = (category: KeybindCategoryId, table: Row[]): KeybindAction[] =>
  table.map(([id, label, defaults, note, editable = true]) => ({ id, category, label, defaults, note, editable }));

/** Every action, in catalogue order (42: 15 chat, 10 messages, 10 navigation, 7 voice and video). */
export const KEYBIND_ACTIONS: readonly KeybindAction[] = [
  ...rows('chat', CHAT),
  ...rows('messages', MESSAGES),
  ...rows('navigation', NAVIGATION),
  ...rows('voiceVideo', VOICE),
];

export const KEYBIND_ACTION_BY_ID: ReadonlyMap<string, KeybindAction> = new Map(KEYBIND_ACTIONS.map((a) => [a.id, a]));
