import * as v from 'valibot';
import { plainObject, readRecordList, recordOf } from '../api/schemas';
import { isPlainObject } from '../lib/storage';

// The central server's notification records, read in one place: items that
// do not fit are left out, fields of the wrong type read as absent.

const text = v.fallback(v.optional(v.nullable(v.string())), undefined);
const id = v.pipe(v.union([v.string(), v.number()]), v.transform(String), v.minLength(1));
const seconds = v.fallback(v.optional(v.nullable(v.pipe(v.number(), v.finite()))), null);

const PayloadSchema = v.fallback(
  v.optional(
    plainObject({
      otherDisplayName: text,
      otherUsername: text,
      otherAvatar: text,
      fromUsername: text,
      fromAvatar: text,
      senderUsername: text,
      channelName: text,
      contentPreview: text,
    }),
  ),
  undefined,
);

const ItemSchema = plainObject({
  id,
  type: v.fallback(v.string(), ''),
  sourceId: v.fallback(v.optional(v.nullable(v.pipe(v.union([v.string(), v.number()]), v.transform(String)))), null),
  messageId: v.fallback(v.optional(v.nullable(v.pipe(v.union([v.string(), v.number()]), v.transform(String)))), null),
  readAt: seconds,
  createdAt: seconds,
  actorName: text,
  encryptedPreviewEnvelope: v.optional(v.unknown()),
  payload: PayloadSchema,
});

export interface NotificationPayload {
  otherDisplayName?: string | null;
  otherUsername?: string | null;
  otherAvatar?: string | null;
  fromUsername?: string | null;
  fromAvatar?: string | null;
  senderUsername?: string | null;
  channelName?: string | null;
  contentPreview?: string | null;
}

export interface NotificationItem {
  id: string;
  type: string;
  /** the conversation id of a direct message, the realm URL of a mention */
  sourceId: string | null;
  messageId: string | null;
  /** seconds, null while unread */
  readAt: number | null;
  /** seconds */
  createdAt: number | null;
  actorName?: string | null;
  encryptedPreviewEnvelope?: unknown;
  payload?: NotificationPayload;
  /** the decrypted preview of a direct message, filled in on this device */
  localPreviewText?: string;
}

export interface NotificationSummary {
  totalUnread: number;
  dmByConversation: Record<string, number>;
  /** "{realm URL}:{channel id}" to a count */
  mentionsByChannel: Record<string, number>;
  mentionsByRealm: Record<string, number>;
}

const count = v.pipe(v.number(), v.finite(), v.transform((n) => Math.max(0, Math.floor(n))));

const SummarySchema = plainObject({
  totalUnread: v.fallback(count, 0),
  dmByConversation: recordOf(count),
  mentionsByChannel: recordOf(count),
  mentionsByRealm: recordOf(count),
});

export function readItem(raw: unknown): NotificationItem | null {
  const list = readItems([raw]);
  return list[0] ?? null;
}

/** A feed reply: a list of items, or an object holding one under `notifications` or `items`. */
export function readItems(reply: unknown): NotificationItem[] {
  const list = Array.isArray(reply) ? reply : isPlainObject(reply) ? (reply.notifications ?? reply.items) : [];
  return readRecordList(ItemSchema, list, 'notification').map((r) => {
    const item: NotificationItem = {
      id: r.id,
      type: r.type,
      sourceId: r.sourceId ?? null,
      messageId: r.messageId ?? null,
      readAt: r.readAt ?? null,
      createdAt: r.createdAt ?? null,
      actorName: r.actorName,
      payload: r.payload,
    };
    if (r.encryptedPreviewEnvelope !== undefined && r.encryptedPreviewEnvelope !== null) item.encryptedPreviewEnvelope = r.encryptedPreviewEnvelope;
    return item;
  });
}

export function readSummary(reply: unknown): NotificationSummary | null {
  const r = v.safeParse(SummarySchema, reply);
  if (!r.success) return null;
  return {
    totalUnread: r.output.totalUnread,
    dmByConversation: r.output.dmByConversation,
    mentionsByChannel: r.output.mentionsByChannel,
    mentionsByRealm: r.output.mentionsByRealm,
  };
}
