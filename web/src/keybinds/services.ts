import { createHookSlots } from '../lib/hookSlots';

// What the key handler needs from the feature stores (channels, realms,
// voice), plugged in by the wiring root (app/wiring/) while the main layout
// is shown; until then the defaults below answer "nothing there" and do nothing.

export interface ChannelRef {
  id: string;
  unreadCount?: number;
  mentionCount?: number;
}

export interface KeybindServices {
  /** a voice channel is active or being joined */
  voiceActiveOrJoining: () => boolean;
  activeVoiceChannelId: () => string | null;
  pushToTalk: (pressed: boolean) => void;
  toggleMute: () => void;
  toggleDeafen: () => void;
  activeChannelId: () => string | null;
  /** the channel list of the realm in view, in its order */
  channels: () => ChannelRef[];
  setActiveChannel: (id: string) => void;
  /** sets the channel's `lastReadAt` to now (seconds) and resets its counts */
  markChannelRead: (id: string) => void;
  /** every channel of the realm in view */
  markAllChannelsRead: () => void;
  /** realm addresses in the list's order */
  realms: () => string[];
  activeRealm: () => string | null;
  switchRealm: (url: string) => void;
  goHome: () => void;
  isCentralAccount: () => boolean;
  markRealmRead: (url: string) => void;
}

const NONE: KeybindServices = {
  voiceActiveOrJoining: () => false,
  activeVoiceChannelId: () => null,
  pushToTalk: () => {},
  toggleMute: () => {},
  toggleDeafen: () => {},
  activeChannelId: () => null,
  channels: () => [],
  setActiveChannel: () => {},
  markChannelRead: () => {},
  markAllChannelsRead: () => {},
  realms: () => [],
  activeRealm: () => null,
  switchRealm: () => {},
  goHome: () => {},
  isCentralAccount: () => false,
  markRealmRead: () => {},
};

const slots = createHookSlots<KeybindServices>(NONE);

/** Plugs in a feature's part; the undo takes out only that part, whatever was registered since. */
export const registerKeybindServices = (part: Partial<KeybindServices>): (() => void) => slots.install(part);

export const keybindServices = (): KeybindServices => slots.current();
