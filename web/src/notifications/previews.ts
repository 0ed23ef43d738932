import * as v from 'valibot';
import { recordOf } from '../api/schemas';
import { readStored } from '../lib/schema';
import { isPlainObject, readJson, removeItem, writeJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import type { NotificationItem } from './records';

// Previews of direct-message notifications: from the messages loaded on this
// device, from the cache of earlier previews, or from the envelope the sender
// sealed for this device. The cache holds decrypted text: it is removed when
// the user signs out or the session expires.

export interface LoadedMessage {
  id: string;
  text: string;
  messageType?: string;
  createdAt: number;
}

export const isDirectMessageItem = (item: NotificationItem): boolean => item.type === 'dm_message' && !!item.sourceId;

export function readPreviewCache(): Record<string, string> {
  return readStored(recordOf(v.string()), readJson(STORAGE_KEYS.notificationDmPreviews, {}), {});
}

/** The cache, rewritten whole from the items that have a preview. */
export function writePreviewCache(items: readonly NotificationItem[]): void {
  const previews: Record<string, string> = {};
  for (const item of items) if (item.localPreviewText) previews[item.id] = item.localPreviewText;
  writeJson(STORAGE_KEYS.notificationDmPreviews, previews);
}

export const clearPreviewCache = (): void => void removeItem(STORAGE_KEYS.notificationDmPreviews);

function loadedText(item: NotificationItem, messages: readonly LoadedMessage[] | undefined): string | null {
  if (!messages?.length) return null;
  const exact = item.messageId ? messages.find((m) => m.id === item.messageId) : undefined;
  if (exact?.text) return exact.text;
  let newest: LoadedMessage | null = null;
  for (const m of messages) if (m.messageType !== 'system' && m.text && (!newest || m.createdAt >= newest.createdAt)) newest = m;
  return newest?.text ?? null;
}

/**
 * The first step: each direct-message item takes the text of its loaded message, else of the newest loaded message of
 * its conversation, else its cached preview. Items it finds nothing for keep what they had.
 */
export function fillFromLoaded(
  items: readonly NotificationItem[],
  messagesOf: (conversationId: string) => readonly LoadedMessage[] | undefined,
  cache: Record<string, string>,
): NotificationItem[] {
  return items.map((item) => {
    if (!isDirectMessageItem(item)) return item;
    const text = loadedText(item, messagesOf(item.sourceId!)) ?? (Object.hasOwn(cache, item.id) ? cache[item.id] : null);
    return text && text !== item.localPreviewText ? { ...item, localPreviewText: text } : item;
  });
}

export interface DeviceKeys {
  deviceId: string;
  notificationPrivateKey: string;
}

type Opener = (payload: unknown, context: { deviceId: string; notificationPrivateKey: string; conversationId: string }) => Promise<{ preview: string } | null>;

/** The sealed payload an item carries for this device: an envelope naming this device, or the payload itself. */
function payloadFor(envelope: unknown, deviceId: string): unknown {
  if (isPlainObject(envelope) && Object.hasOwn(envelope, 'encryptedPayload')) {
    if (Object.hasOwn(envelope, 'deviceId') && envelope.deviceId !== deviceId) return null;
    return envelope.encryptedPayload;
  }
  return envelope;
}

/**
 * The second step: items still without a preview open their envelope with this device's key; the preview is used only
 * when the envelope names the item's own conversation.
 */
export async function fillFromEnvelopes(items: readonly NotificationItem[], keys: DeviceKeys | null, open: Opener): Promise<NotificationItem[]> {
  if (!keys) return [...items];
  return Promise.all(
    items.map(async (item) => {
      if (!isDirectMessageItem(item) || item.localPreviewText || item.encryptedPreviewEnvelope === undefined) return item;
      const payload = payloadFor(item.encryptedPreviewEnvelope, keys.deviceId);
      if (payload === null || payload === undefined) return item;
      try {
        const opened = await open(payload, { ...keys, conversationId: item.sourceId! });
        const preview = opened?.preview.trim();
        return preview ? { ...item, localPreviewText: preview } : item;
      } catch {
        return item;
      }
    }),
  );
}
