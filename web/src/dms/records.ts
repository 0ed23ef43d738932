// Conversations and direct messages as the central server sends them: the
// HTTP replies in snake case with times in seconds, the socket in camel case.
// Both are read here, in one place, into the client form (times in ms).
import * as v from 'valibot';
import { id, listOf, plainObject, readRecord, readRecordList } from '../api/schemas';
import type { StoredAttachment, StoredConversation, StoredReaction } from '../localdb/dmStorage';

const maybeText = v.optional(v.fallback(v.nullable(v.string()), null), null);
const anyValue = v.optional(v.unknown());

export const ConversationSchema = v.pipe(
  plainObject({
    id,
    otherUserId: v.optional(v.fallback(v.nullable(id), null), null),
    otherUsername: maybeText,
    otherDisplayName: maybeText,
    otherAvatar: maybeText,
    otherStatus: maybeText,
    lastMessageAt: anyValue,
    retentionDays: anyValue,
  }),
  v.transform((c) => ({ ...c, unreadCount: 0 })),
);

export interface Conversation extends StoredConversation {
  id: string;
  otherUserId?: string;
  otherUsername?: string;
  otherDisplayName?: string | null;
  otherAvatar?: string | null;
  otherStatus?: string | null;
  retentionDays?: number | null;
  unreadCount: number;
}

/** The conversations of a list reply (a list, or `conversations`); entries without an id are left out. */
export function readConversations(reply: unknown): Conversation[] {
  const list = Array.isArray(reply) ? reply : plainField(reply, 'conversations');
  return readRecordList(ConversationSchema, list, 'conversation').map(asConversation);
}

export function readConversation(value: unknown): Conversation | null {
  const c = readRecord(ConversationSchema, value, 'conversation');
  return c ? asConversation(c) : null;
}

function asConversation(c: v.InferOutput<typeof ConversationSchema>): Conversation {
  const days = Number(c.retentionDays);
  return {
    ...c,
    unreadCount: 0,
    otherUserId: c.otherUserId ?? undefined,
    otherUsername: c.otherUsername ?? undefined,
    lastMessageAt: typeof c.lastMessageAt === 'number' || typeof c.lastMessageAt === 'string' ? c.lastMessageAt : null,
    retentionDays: c.retentionDays !== null && c.retentionDays !== undefined && Number.isFinite(days) && days > 0 ? days : null,
  };
}

function plainField(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && Object.hasOwn(value, key) ? (value as Record<string, unknown>)[key] : undefined;
}

/** A message of either case before it is decrypted: times in ms, the payload as it came. */
export interface IncomingDM {
  id: string;
  conversationId: string | null;
  senderId: string;
  recipientId: string;
  encryptedPayload: unknown;
  messageType: 'user' | 'system';
  systemType: string | null;
  systemData: unknown;
  attachmentUrl: string | null;
  attachmentType: string | null;
  attachmentSize: number | null;
  attachmentName: string | null;
  attachments: StoredAttachment[];
  nsfwTags: string[];
  reactions: StoredReaction[] | null;
  createdAt: number;
  editedAt: number | null;
  delivered: boolean;
  voiceExpiresAt: number | null;
  scheduledAt: number | null;
}

const pick = (m: Record<string, unknown>, snake: string, camel: string): unknown => (Object.hasOwn(m, snake) ? m[snake] : m[camel]);
const textOr = (value: unknown, fallback: string | null = null): string | null => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : fallback);

/** Seconds (number or numeric text) to ms; a date text is parsed; anything else null. */
export function secondsToMs(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value * 1000 : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    if (Number.isFinite(n)) return n * 1000;
    const parsed = Date.parse(value);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

const msOrNull = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
};

/** Trimmed, lower-cased, empty ones dropped (a JSON text of a list is read too). */
export function normalizeTags(value: unknown): string[] {
  let list = value;
  if (typeof value === 'string') {
    try {
      list = JSON.parse(value);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  return list.filter((t): t is string => typeof t === 'string').map((t) => t.trim().toLowerCase()).filter((t) => t !== '');
}

const AttachmentItem = v.pipe(
  plainObject({ url: v.pipe(v.string(), v.nonEmpty()) }),
  v.transform((a): StoredAttachment => {
    const out: StoredAttachment = { url: a.url };
    if (typeof a.type === 'string') out.type = a.type;
    if (typeof a.mime === 'string') out.mime = a.mime;
    if (typeof a.size === 'number' && Number.isFinite(a.size)) out.size = a.size;
    if (typeof a.name === 'string') out.name = a.name;
    const thumb = a.thumbnailUrl ?? a.thumbnail_url;
    if (typeof thumb === 'string') out.thumbnailUrl = thumb;
    return out;
  }),
);

const ReactionItem = v.pipe(
  plainObject({ emoji: v.pipe(v.string(), v.nonEmpty()), users: listOf(v.pipe(id)) }),
  v.transform((r): StoredReaction => ({ emoji: r.emoji, users: r.users, count: typeof r.count === 'number' && Number.isFinite(r.count) ? r.count : r.users.length, reacted: r.reacted === true })),
);

/** The reactions of a list, with `reacted` from whether the list holds `userId`; null for anything but a list. */
export function readReactions(value: unknown, userId: string | null): StoredReaction[] | null {
  if (!Array.isArray(value)) return null;
  return readRecordList(ReactionItem, value, 'reaction').map((r) => ({ ...r, reacted: userId !== null && r.users.includes(userId) }));
}

/** A server message of either case, or null without an id. */
export function readIncoming(value: unknown, userId: string | null): IncomingDM | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const m = value as Record<string, unknown>;
  const messageId = textOr(m.id);
  if (!messageId) return null;
  const systemType = textOr(pick(m, 'system_type', 'systemType'));
  const type = pick(m, 'message_type', 'messageType');
  const attachments = readRecordList(AttachmentItem, m.attachments, 'attachment');
  const size = Number(pick(m, 'attachment_size', 'attachmentSize'));
  return {
    id: messageId,
    conversationId: textOr(pick(m, 'conversation_id', 'conversationId')),
    senderId: textOr(pick(m, 'sender_id', 'senderId'), '') ?? '',
    recipientId: textOr(pick(m, 'recipient_id', 'recipientId'), '') ?? '',
    encryptedPayload: pick(m, 'encrypted_payload', 'encryptedPayload'),
    messageType: type === 'system' || (type === undefined && systemType) ? 'system' : 'user',
    systemType,
    systemData: pick(m, 'system_data', 'systemData') ?? null,
    attachmentUrl: textOr(pick(m, 'attachment_url', 'attachmentUrl')),
    attachmentType: textOr(pick(m, 'attachment_type', 'attachmentType')),
    attachmentSize: Number.isFinite(size) && pick(m, 'attachment_size', 'attachmentSize') !== null ? size : null,
    attachmentName: textOr(pick(m, 'attachment_name', 'attachmentName')),
    attachments,
    nsfwTags: normalizeTags(pick(m, 'nsfw_tags', 'nsfwTags')),
    reactions: readReactions(m.reactions, userId),
    createdAt: secondsToMs(pick(m, 'created_at', 'createdAt')) ?? Date.now(),
    editedAt: secondsToMs(pick(m, 'edited_at', 'editedAt')),
    delivered: m.delivered === true,
    // ms, as realms send it (only the message's own times are in seconds)
    voiceExpiresAt: msOrNull(pick(m, 'voice_expires_at', 'voiceExpiresAt')),
    scheduledAt: secondsToMs(pick(m, 'scheduled_at', 'scheduledAt')),
  };
}

// Retention.

export const RETENTION_DAYS = [7, 30, 90, 180, 365, 1825] as const;
export const DEFAULT_RETENTION_DAYS = 365;

/** "7 days" … "1 year", "5 years"; any other "{n} days". */
export function retentionLabel(days: number): string {
  if (days === 365) return '1 year';
  if (days === 1825) return '5 years';
  return `${days} days`;
}

/** The request banner's labels: "7 Days" … "1 Year", "5 Years". */
export function retentionRequestLabel(days: number): string {
  if (days === 365) return '1 Year';
  if (days === 1825) return '5 Years';
  return `${days} Days`;
}

export const retentionOf = (c: { retentionDays?: number | null } | null | undefined): number =>
  typeof c?.retentionDays === 'number' && c.retentionDays > 0 ? c.retentionDays : DEFAULT_RETENTION_DAYS;
