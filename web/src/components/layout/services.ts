import { createHookSlots } from '../../lib/hookSlots';

// What the layout's dialogs need from feature stores that arrive with their
// own work (messages, channels, direct chats, voice, realm registry, sockets).
// Each is plugged in by the wiring root (app/wiring/); until then the
// defaults answer "nothing there".

export interface PinRecord {
  id: string;
  username?: string;
  createdAt?: number;
  content?: string;
}

export interface ForwardTargets {
  channels: Array<{ id: string; name: string }>;
  dms: Array<{ userId: string; username: string }>;
}

export interface ForwardMedia {
  url: string;
  realmName: string;
  /** the message's time, seconds */
  at: number;
}

export interface LayoutServices {
  /** the address that relative media paths are resolved against */
  realmBase: () => string | null;
  realmName: () => string;
  realmIcon: () => string | null;
  activeChannelId: () => string | null;
  deleteMessage: (messageId: string) => void;
  fetchPins: (channelId: string) => Promise<PinRecord[]>;
  unpin: (channelId: string, messageId: string) => Promise<void>;
  canPin: (channelId: string) => boolean;
  setPinned: (channelId: string, messageId: string, pinned: boolean) => Promise<void>;
  /** starts a thread on the message with that name */
  startThread: (messageId: string, name: string) => void;
  forwardTargets: () => ForwardTargets;
  forwardToChannel: (channelId: string, media: ForwardMedia) => Promise<void>;
  forwardToDm: (userId: string, text: string) => Promise<void>;
  /** joins a voice channel; `allowNoMicrophone` joins muted without a microphone */
  joinVoice: (channelId: string, options: { allowNoMicrophone: boolean }) => void;
  openSettings: (tab: string) => void;
  /** adds the realm to the registry with the invite code */
  addRealmFromInvite: (serverUrl: string, code: string) => Promise<void>;
  /** listens to a realm socket event of the realm in view; answers the unsubscribe */
  onRealmEvent: (event: string, handler: (payload: unknown) => void) => () => void;
}

const NONE: LayoutServices = {
  realmBase: () => null,
  realmName: () => '',
  realmIcon: () => null,
  activeChannelId: () => null,
  deleteMessage: () => {},
  fetchPins: async () => [],
  unpin: async () => {},
  canPin: () => false,
  setPinned: async () => {},
  startThread: () => {},
  forwardTargets: () => ({ channels: [], dms: [] }),
  forwardToChannel: async () => {},
  forwardToDm: async () => {},
  joinVoice: () => {},
  openSettings: () => {},
  addRealmFromInvite: async () => {},
  onRealmEvent: () => () => {},
};

const slots = createHookSlots<LayoutServices>(NONE);

/** Plugs in a feature's part; the undo takes out only that part, whatever was registered since. */
export const registerLayoutServices = (part: Partial<LayoutServices>): (() => void) => slots.install(part);

export const layoutServices = (): LayoutServices => slots.current();
