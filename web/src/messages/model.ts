// The realm message record, with the realm's wire keys.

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
