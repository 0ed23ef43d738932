// The per-account IndexedDB database of decrypted direct messages, so that a
// conversation opens at once from the device while the server copy loads.
// One database is open at a time; it is a cache, so anything unexpected in it
// is dropped rather than repaired.
import { deleteDB, openDB, type DBSchema, type IDBPDatabase } from 'idb';

export const DM_DB_PREFIX = 'vantoria-dms-';
export const DM_DB_VERSION = 4;
export const DM_STORAGE_NOT_INITIALIZED = 'DM storage not initialized. Call initDMStorage() first.';

export const dmDatabaseName = (userId: string): string => `${DM_DB_PREFIX}${userId}`;

export interface StoredAttachment {
  url: string;
  type?: string;
  mime?: string;
  size?: number;
  name?: string;
  thumbnailUrl?: string | null;
  thumbnail_url?: string | null;
}

export interface StoredReaction {
  emoji: string;
  users: string[];
  count: number;
  reacted: boolean;
}

export interface StoredDMMessage {
  id: string;
  conversationId: string;
  senderId: string;
  recipientId: string;
  /** The decrypted text. */
  text: string;
  messageType: 'user' | 'system';
  systemType?: string | null;
  systemData?: unknown;
  attachmentUrl?: string | null;
  attachmentType?: string | null;
  attachmentSize?: number | null;
  attachmentName?: string | null;
  attachments?: StoredAttachment[] | null;
  nsfwTags?: string[];
  reactions?: StoredReaction[];
  /** ms */
  createdAt: number;
  delivered: boolean;
  read: boolean;
  voiceExpiresAt?: number | string | null;
  /** ms */
  editedAt?: number | null;
}

/** The central server's conversation object as it arrived, with the client's unread count. */
export interface StoredConversation {
  id: string;
  otherUserId?: string;
  otherUsername?: string;
  otherAvatar?: string | null;
  lastMessageAt?: number | string | null;
  unreadCount?: number;
  [field: string]: unknown;
}

interface DMDatabase extends DBSchema {
  messages: {
    key: string;
    value: StoredDMMessage;
    indexes: { 'by-conversation': string; 'by-created': number; 'by-conversation-created': [string, number] };
  };
  conversations: {
    key: string;
    value: StoredConversation;
    indexes: { 'by-last-message': number };
  };
  /** One entry per stored message whose read mark is false, so that marking a conversation read touches only those. */
  unread: {
    key: string;
    value: UnreadEntry;
    indexes: { 'by-conversation': string };
  };
}

interface UnreadEntry {
  id: string;
  conversationId: string;
}

type Handle = IDBPDatabase<DMDatabase>;

const LAYOUT = {
  messages: {
    keyPath: 'id',
    indexes: { 'by-conversation': 'conversationId', 'by-created': 'createdAt', 'by-conversation-created': ['conversationId', 'createdAt'] },
  },
  conversations: { keyPath: 'id', indexes: { 'by-last-message': 'lastMessageAt' } },
  unread: { keyPath: 'id', indexes: { 'by-conversation': 'conversationId' } },
} as const;

let db: Handle | null = null;
let dbName: string | null = null;
// Names of every database opened in this page, deleted by name when the origin cannot list its databases.
const openedNames = new Set<string>();
let opening = 0;

function closeCurrent(): void {
  db?.close();
  db = null;
}

function isComplete(handle: IDBPDatabase<unknown>): boolean {
  return Object.entries(LAYOUT).every(([store, { keyPath, indexes }]) => {
    if (!handle.objectStoreNames.contains(store)) return false;
    const os = handle.transaction(store).objectStore(store);
    if (os.keyPath !== keyPath) return false;
    const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
    return Object.entries(indexes).every(([name, path]) => os.indexNames.contains(name) && same(os.index(name).keyPath, path));
  });
}

/** Whether an open upgrade transaction of a version 2 database holds that version's whole layout. */
interface UpgradeView {
  db: { objectStoreNames: DOMStringList };
  objectStore: (name: never) => { keyPath: string | string[] | null; indexNames: DOMStringList };
}

function isCompleteV2(tx: UpgradeView): boolean {
  const names = tx.db.objectStoreNames;
  if (!names.contains('messages') || !names.contains('conversations')) return false;
  const messages = tx.objectStore('messages' as never);
  const conversations = tx.objectStore('conversations' as never);
  return (
    messages.keyPath === 'id' &&
    conversations.keyPath === 'id' &&
    messages.indexNames.contains('by-conversation') &&
    messages.indexNames.contains('by-created') &&
    conversations.indexNames.contains('by-last-message')
  );
}

const unreadEntry = (message: StoredDMMessage): UnreadEntry => ({ id: message.id, conversationId: message.conversationId });

function open(name: string): Promise<Handle> {
  return openDB<DMDatabase>(name, DM_DB_VERSION, {
    async upgrade(database, oldVersion, _newVersion, transaction) {
      const raw = database as unknown as IDBPDatabase<unknown>;
      // Nothing of version 1 is kept, nor of a version 2 that lacks part of its layout (it is a cache); a complete
      // version 2 keeps its records and gains the index of a conversation's times. Versions 2 and 3 gain the list of
      // unread messages, filled from the records they keep.
      const dropAll = oldVersion < 2 || (oldVersion === 2 && !isCompleteV2(transaction as unknown as UpgradeView));
      for (const store of Object.keys(LAYOUT)) {
        if (raw.objectStoreNames.contains(store) && dropAll) raw.deleteObjectStore(store);
      }
      if (oldVersion === 2 && database.objectStoreNames.contains('messages')) {
        const messages = transaction.objectStore('messages');
        if (!messages.indexNames.contains('by-conversation-created')) messages.createIndex('by-conversation-created', ['conversationId', 'createdAt']);
      }
      if (!database.objectStoreNames.contains('messages')) {
        const messages = database.createObjectStore('messages', { keyPath: 'id' });
        messages.createIndex('by-conversation', 'conversationId');
        messages.createIndex('by-created', 'createdAt');
        messages.createIndex('by-conversation-created', ['conversationId', 'createdAt']);
      }
      if (!database.objectStoreNames.contains('conversations')) {
        const conversations = database.createObjectStore('conversations', { keyPath: 'id' });
        conversations.createIndex('by-last-message', 'lastMessageAt');
      }
      if (!database.objectStoreNames.contains('unread')) {
        database.createObjectStore('unread', { keyPath: 'id' }).createIndex('by-conversation', 'conversationId');
        const unread = transaction.objectStore('unread');
        let cursor = await transaction.objectStore('messages').openCursor();
        while (cursor) {
          if (cursor.value.read === false) await unread.put(unreadEntry(cursor.value));
          cursor = await cursor.continue();
        }
      }
    },
    // Another tab wants to upgrade or delete this database: let it go at once rather than block it.
    blocking() {
      if (db?.name === name) closeCurrent();
    },
    terminated() {
      if (db?.name === name) db = null;
    },
  });
}

/**
 * Opens (creating or upgrading) the database of `userId` and keeps it, closing the one of another account. Answers
 * false when the database cannot be opened (a newer version written by a later client, storage refused); it is then
 * left as it is and every operation throws until a later open succeeds.
 */
export async function initDMStorage(userId: string): Promise<boolean> {
  const name = dmDatabaseName(userId);
  if (db && dbName === name) return true;
  const attempt = ++opening;
  closeCurrent();
  dbName = name;
  openedNames.add(name);
  try {
    let handle = await open(name);
    if (!isComplete(handle as unknown as IDBPDatabase<unknown>)) {
      handle.close();
      await deleteDB(name);
      handle = await open(name);
    }
    if (attempt !== opening) {
      handle.close();
      return false;
    }
    db = handle;
    return true;
  } catch (error) {
    if (attempt === opening) dbName = null;
    console.warn('[DM Storage] Failed to open DM storage:', error);
    return false;
  }
}

function current(): Handle {
  if (!db) throw new Error(DM_STORAGE_NOT_INITIALIZED);
  return db;
}

/** A time field as a number for sorting: finite numbers as they are, date texts parsed, anything else 0. */
function timeOf(value: unknown, readText: boolean): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (readText && typeof value === 'string') {
    const parsed = Date.parse(value);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
}

/** Writes messages in one transaction, keeping the list of unread ones in step with their read marks. */
export async function saveMessages(messages: readonly StoredDMMessage[]): Promise<void> {
  if (messages.length === 0) return;
  const tx = current().transaction(['messages', 'unread'], 'readwrite');
  const store = tx.objectStore('messages');
  const unread = tx.objectStore('unread');
  const writes: Promise<unknown>[] = [];
  try {
    for (const message of messages) {
      writes.push(store.put(message), message.read === false ? unread.put(unreadEntry(message)) : unread.delete(message.id));
    }
  } catch (error) {
    // a record refused at once (it cannot be copied, the quota): nothing of the batch is written
    for (const w of writes) w.catch(() => {});
    tx.done.catch(() => {});
    tx.abort();
    throw error;
  }
  await Promise.all([...writes, tx.done]);
}

export const saveMessage = (message: StoredDMMessage): Promise<void> => saveMessages([message]);

/**
 * The last `limit` messages of a conversation, oldest first; with `before` (ms) only those older than it. A
 * message without a numeric `createdAt` sorts as 0.
 */
export async function getMessagesByConversation(conversationId: string, limit = 50, before?: number): Promise<StoredDMMessage[]> {
  if (limit <= 0) return [];
  // The newest first through the index of numeric times, reading no more than asked for. Records whose time is not
  // a number are not in that index; they sort as 0, so they matter only when the index holds fewer than `limit`
  // matches or one below 0: then every record of the conversation is read and sorted.
  const upper = before === undefined ? Number.POSITIVE_INFINITY : before;
  const range = IDBKeyRange.bound([conversationId, Number.NEGATIVE_INFINITY], [conversationId, upper], false, before !== undefined);
  const newest: StoredDMMessage[] = [];
  let cursor = await current().transaction('messages').store.index('by-conversation-created').openCursor(range, 'prev');
  while (cursor && newest.length < limit) {
    newest.push(cursor.value);
    cursor = await cursor.continue();
  }
  if (newest.length === limit && timeOf(newest[newest.length - 1].createdAt, false) >= 0) return newest.reverse();
  const all = await current().getAllFromIndex('messages', 'by-conversation', conversationId);
  const sorted = all
    .map((message) => ({ message, at: timeOf(message.createdAt, false) }))
    .sort((a, b) => a.at - b.at)
    .filter(({ at }) => before === undefined || at < before)
    .map(({ message }) => message);
  return limit > 0 ? sorted.slice(-limit) : [];
}

export async function saveConversation(conversation: StoredConversation): Promise<void> {
  await current().put('conversations', conversation);
}

/**
 * Every conversation, newest `lastMessageAt` first. Read from the store rather than its index, which leaves out a
 * conversation saved without `lastMessageAt`; such a conversation sorts as 0.
 */
export async function getAllConversations(): Promise<StoredConversation[]> {
  const all = await current().getAll('conversations');
  return all
    .map((conversation) => ({ conversation, at: timeOf(conversation.lastMessageAt, true) }))
    .sort((a, b) => b.at - a.at)
    .map(({ conversation }) => conversation);
}

/** Marks the messages read whose ids are given (ids of messages not stored are skipped), in one transaction. */
async function markRead(tx: ReturnType<typeof readMarkTransaction>, ids: readonly string[]): Promise<void> {
  const store = tx.objectStore('messages');
  const unread = tx.objectStore('unread');
  await Promise.all([
    ...ids.map(async (id) => {
      await unread.delete(id);
      const message = await store.get(id);
      if (message && message.read !== true) await store.put({ ...message, read: true });
    }),
    tx.done,
  ]);
}

const readMarkTransaction = () => current().transaction(['messages', 'unread'], 'readwrite');

export async function markMessageAsRead(messageId: string): Promise<void> {
  await markRead(readMarkTransaction(), [messageId]);
}

export async function deleteMessage(messageId: string): Promise<void> {
  const tx = current().transaction(['messages', 'unread'], 'readwrite');
  await Promise.all([tx.objectStore('unread').delete(messageId), tx.objectStore('messages').delete(messageId), tx.done]);
}

export async function getUnreadCount(conversationId: string): Promise<number> {
  return current().countFromIndex('unread', 'by-conversation', conversationId);
}

/**
 * Marks every unread message of the conversation read, in one read-write transaction: only the messages listed as
 * unread are read and written, however many the conversation holds.
 */
export async function markConversationAsRead(conversationId: string): Promise<void> {
  const tx = readMarkTransaction();
  const ids = await tx.objectStore('unread').index('by-conversation').getAllKeys(conversationId);
  await markRead(tx, ids);
}

/**
 * Closes the open database and deletes every direct-message database of the origin (sign-out). The open one and
 * every one opened in this page are deleted by name as well, so history does not stay behind where the origin
 * cannot list its databases. Never throws.
 */
export async function clearAllDMStorage(): Promise<void> {
  opening++;
  closeCurrent();
  const names = new Set(openedNames);
  if (dbName) names.add(dbName);
  dbName = null;
  let failure: unknown = null;
  try {
    const listed = await indexedDB.databases();
    for (const { name } of listed) if (name?.startsWith(DM_DB_PREFIX)) names.add(name);
  } catch (error) {
    failure = error;
  }
  openedNames.clear();
  try {
    const results = await Promise.allSettled([...names].map((name) => deleteDB(name)));
    const refused = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (refused) failure ??= refused.reason;
  } catch (error) {
    failure ??= error;
  }
  if (failure !== null) console.error('[DM Storage] Failed to clear all DM storage:', failure);
}
