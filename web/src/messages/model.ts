import type { PayloadFormat } from '../crypto/messages';
import type { StoredAttachment, StoredDMMessage, StoredReaction } from '../localdb/dmStorage';

// The message records of the three places messages come from: a realm's channels and threads (with the realm's
// wire keys, times in seconds), direct conversations and group chats (the central server's, decrypted, times in ms).


export interface RealmAttachment {
  url: string;
  mime?: string;
  type?: string;
  size?: number;
  name?: string;
  thumbnailUrl?: string;
  thumbnail_url?: string;
  [extra: string]: unknown;
}

export interface RealmReaction {
  emoji: string;
  count: number;
  users: Array<string | number>;
  reacted?: boolean;
}

export interface RealmMessage {
  id: string;
  channel_id: string;
  thread_id?: string | null;
  user_id: string | number;
  username: string;
  display_name?: string | null;
  avatar?: string | null;
  verified?: boolean;
  is_bot?: boolean;
  is_owner?: number;
  role_color?: string | null;
  role_icon?: string | null;
  role_style_type?: string | null;
  role_style_colors?: string | null;
  content: string;
  edited?: number;
  embeds_enabled?: number;
  message_type?: 'user' | 'system';
  system_type?: string | null;
  system_data?: Record<string, unknown> | null;
  /** seconds since the epoch */
  created_at: number;
  attachments?: RealmAttachment[] | null;
  attachment_url?: string | null;
  attachment_type?: string | null;
  attachment_size?: number | null;
  /** milliseconds since the epoch */
  voice_expires_at?: number | null;
  nsfw_tags?: string[];
  reactions?: RealmReaction[];
  reply_to?: { username?: string; content?: string } | null;
  forward_from_user?: string | null;
  forward_from_channel?: string | null;
  forward_from_at?: number | string | null;
  interaction?: { invokerName?: string; command?: string } | null;
  scheduled_at?: number | null;
  client_nonce?: string | null;
  /** client-side only: a pending message */
  status?: 'sending' | 'failed';
  [extra: string]: unknown;
}

export interface PinRecord {
  message_id: string;
  username?: string;
  created_at?: number;
  content?: string;
  [extra: string]: unknown;
}

export interface SendRequest {
  channelId: string;
  content: string;
  attachments: RealmAttachment[];
  threadId: string | null;
  replyToId: string | null;
  forwardFromId: string | null;
  nsfwTags: string[];
  voiceExpiresAt: number | null;
  /** seconds, for a scheduled send */
  scheduledAt: number | null;
}

/** What a send carries besides its channel: the text, and whatever else the message has (none when left out). */
export type SendOptions = Pick<SendRequest, 'content'> & Partial<Omit<SendRequest, 'channelId' | 'content'>>;

export type SendResult = { ok: true; nonce: string | null } | { ok: false; error: string };

/** A direct message as the client holds it: the local database's record and how its payload was read. */
export interface DirectMessage extends StoredDMMessage {
  /** the format the payload was read in (1 or 2), null for an empty payload */
  format?: PayloadFormat | null;
  scheduledAt?: number | null;
}

/** A group chat's message, decrypted with the key version it names. */
export interface GroupMessage {
  id: string;
  groupChatId: string;
  senderId: string;
  senderUsername: string;
  senderDisplayName: string | null;
  senderAvatar: string | null;
  senderIsOwner: boolean;
  text: string;
  /** the text could not be read (the bracketed stand-in is shown) */
  unreadable: boolean;
  encryptedPayload: unknown;
  messageType: 'user' | 'system';
  systemType: string | null;
  systemData: unknown;
  keyVersion: number;
  attachments: StoredAttachment[];
  nsfwTags: string[];
  reactions: StoredReaction[];
  createdAt: number;
  editedAt: number | null;
}

/** What the time-ordered lists of direct and group chats need of a message: its id and when it was written (ms). */
export interface TimedMessage {
  id: string;
  createdAt: number;
}
