import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { openDB } from 'idb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as Storage from './dmStorage';

type Module = typeof Storage;
let dm: Module;

beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  dm = await import('./dmStorage');
});

afterEach(() => {
  vi.restoreAllMocks();
});

const NAME = 'vantoria-dms-alice';

const message = (id: string, createdAt: unknown, extra: Partial<Storage.StoredDMMessage> = {}): Storage.StoredDMMessage =>
  ({
    id,
    conversationId: 'c1',
    senderId: 'bob',
    recipientId: 'alice',
    text: `text ${id}`,
    messageType: 'user',
    createdAt,
    delivered: true,
    read: false,
    ...extra,
  }) as Storage.StoredDMMessage;

/** Version, stores and their indexes of a database, read over a connection of its own. */
async function layout(name: string) {
  const db = await openDB(name);
  const stores = Object.fromEntries(
    [...db.objectStoreNames].map((store) => {
      const os = db.transaction(store).objectStore(store);
      return [store, { keyPath: os.keyPath, indexes: [...os.indexNames].sort(), count: 0 }];
    }),
  );
  for (const store of Object.keys(stores)) stores[store].count = await db.count(store);
  const version = db.version;
  db.close();
  return { version, stores };
}

const COMPLETE = {
  messages: { keyPath: 'id', indexes: ['by-conversation', 'by-conversation-created', 'by-created'], count: 0 },
  conversations: { keyPath: 'id', indexes: ['by-last-message'], count: 0 },
  unread: { keyPath: 'id', indexes: ['by-conversation'], count: 0 },
};

const V3_INDEXES: [string, string | string[]][] = [
  ['by-conversation', 'conversationId'],
  ['by-created', 'createdAt'],
  ['by-conversation-created', ['conversationId', 'createdAt']],
];

/** Seeds a database at `version` with `stores` (name → records, keyed by `id`) and optional indexes. */
async function seed(version: number, stores: Record<string, { records: unknown[]; indexes?: [string, string | string[]][] }>) {
  const db = await openDB(NAME, version, {
    upgrade(database) {
      for (const [store, { indexes = [] }] of Object.entries(stores)) {
        const os = database.createObjectStore(store, { keyPath: 'id' });
        for (const [index, path] of indexes) os.createIndex(index, path);
      }
    },
  });
  for (const [store, { records }] of Object.entries(stores)) for (const r of records) await db.put(store, r);
  db.close();
}

describe('opening the database', () => {
  const cases: { name: string; before: () => Promise<void>; opens: boolean; after: unknown }[] = [
    { name: 'none: version 4 complete', before: async () => {}, opens: true, after: { version: 4, stores: COMPLETE } },
    {
      name: 'version 3 with records: every record kept, the unread ones listed',
      before: () =>
        seed(3, {
          messages: { records: [message('m1', 1), message('m2', 2, { read: true }), message('m3', 3, { conversationId: 'c2' })], indexes: V3_INDEXES },
          conversations: { records: [{ id: 'c1' }], indexes: [['by-last-message', 'lastMessageAt']] },
        }),
      opens: true,
      after: {
        version: 4,
        stores: { messages: { ...COMPLETE.messages, count: 3 }, conversations: { ...COMPLETE.conversations, count: 1 }, unread: { ...COMPLETE.unread, count: 2 } },
      },
    },
    {
      name: 'version 2 complete with records: every record kept, the time index added',
      before: () =>
        seed(2, {
          messages: { records: [message('m1', 1), message('m2', 2)], indexes: [['by-conversation', 'conversationId'], ['by-created', 'createdAt']] },
          conversations: { records: [{ id: 'c1' }], indexes: [['by-last-message', 'lastMessageAt']] },
        }),
      opens: true,
      after: {
        version: 4,
        stores: { messages: { ...COMPLETE.messages, count: 2 }, conversations: { ...COMPLETE.conversations, count: 1 }, unread: { ...COMPLETE.unread, count: 2 } },
      },
    },
    {
      name: 'version 1 with records: emptied',
      before: () =>
        seed(1, {
          messages: { records: [message('m1', 1)], indexes: [['by-conversation', 'conversationId']] },
          conversations: { records: [{ id: 'c1' }] },
        }),
      opens: true,
      after: { version: 4, stores: COMPLETE },
    },
    {
      name: 'version 2 lacking an index: made anew',
      before: () =>
        seed(2, {
          messages: { records: [message('m1', 1)], indexes: [['by-conversation', 'conversationId']] },
          conversations: { records: [{ id: 'c1' }], indexes: [['by-last-message', 'lastMessageAt']] },
        }),
      opens: true,
      after: { version: 4, stores: COMPLETE },
    },
    {
      name: 'version 2 lacking a store: made anew',
      before: () =>
        seed(2, {
          messages: { records: [message('m1', 1)], indexes: [['by-conversation', 'conversationId'], ['by-created', 'createdAt']] },
        }),
      opens: true,
      after: { version: 4, stores: COMPLETE },
    },
    {
      name: 'version 5: left alone',
      before: () => seed(5, { messages: { records: [message('m1', 1)] } }),
      opens: false,
      after: { version: 5, stores: { messages: { keyPath: 'id', indexes: [], count: 1 } } },
    },
  ];

  it.each(cases)('$name', async ({ before, opens, after }) => {
    await before();
    await expect(dm.initDMStorage('alice')).resolves.toBe(opens);
    if (!opens) await expect(dm.getAllConversations()).rejects.toThrow(dm.DM_STORAGE_NOT_INITIALIZED);
    expect(await layout(NAME)).toEqual(after);
  });

  it('every operation throws before the database is open', async () => {
    const calls: (() => Promise<unknown>)[] = [
      () => dm.saveMessage(message('m1', 1)),
      () => dm.getMessagesByConversation('c1'),
      () => dm.saveConversation({ id: 'c1' }),
      () => dm.getAllConversations(),
      () => dm.markMessageAsRead('m1'),
      () => dm.deleteMessage('m1'),
      () => dm.getUnreadCount('c1'),
      () => dm.markConversationAsRead('c1'),
    ];
    for (const call of calls) await expect(call()).rejects.toThrow('DM storage not initialized. Call initDMStorage() first.');
  });

  it('a refused open answers false and leaves the module usable later', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const open = vi.spyOn(globalThis.indexedDB, 'open').mockImplementationOnce(() => {
      throw new DOMException('refused', 'SecurityError');
    });
    await expect(dm.initDMStorage('alice')).resolves.toBe(false);
    await expect(dm.getUnreadCount('c1')).rejects.toThrow(dm.DM_STORAGE_NOT_INITIALIZED);
    open.mockRestore();
    await expect(dm.initDMStorage('alice')).resolves.toBe(true);
    await expect(dm.getUnreadCount('c1')).resolves.toBe(0);
  });

  it('a write refused over quota fails alone; the database keeps working', async () => {
    await dm.initDMStorage('alice');
    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementationOnce(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    await expect(dm.saveMessage(message('m1', 1))).rejects.toThrow('full');
    put.mockRestore();
    await dm.saveMessage(message('m2', 2));
    expect((await dm.getMessagesByConversation('c1')).map((m) => m.id)).toEqual(['m2']);
  });

  it('gives way at once to another tab upgrading or deleting the database', async () => {
    await dm.initDMStorage('alice');
    let blocked: (outcome: string) => void = () => {};
    const upgrade = openDB(NAME, dm.DM_DB_VERSION + 1, { blocked: () => blocked('blocked') });
    const outcome = await Promise.race([upgrade.then(() => 'upgraded'), new Promise<string>((resolve) => (blocked = resolve))]);
    expect(outcome).toBe('upgraded');
    (await upgrade).close();
    await expect(dm.getUnreadCount('c1')).rejects.toThrow(dm.DM_STORAGE_NOT_INITIALIZED);
  });
});

describe('messages and conversations', () => {
  beforeEach(async () => {
    await dm.initDMStorage('alice');
  });

  it('answers the last `limit` messages oldest first, older than `before`, and sorts a missing or text time as 0', async () => {
    for (const m of [message('m3', 3000), message('m1', 1000), message('m5', 5000), message('m2', 2000), message('m4', 4000)]) {
      await dm.saveMessage(m);
    }
    await dm.saveMessage(message('other', 6000, { conversationId: 'c2' }));
    const ids = async (limit?: number, before?: number) => (await dm.getMessagesByConversation('c1', limit, before)).map((m) => m.id);
    expect(await ids(2)).toEqual(['m4', 'm5']);
    expect(await ids(2, 4000)).toEqual(['m2', 'm3']);
    expect(await ids()).toEqual(['m1', 'm2', 'm3', 'm4', 'm5']);
    expect(await ids(0)).toEqual([]);

    await dm.saveMessage(message('a-missing', undefined));
    await dm.saveMessage(message('b-text', '7000'));
    expect(await ids(3)).toEqual(['m3', 'm4', 'm5']);
    expect((await ids()).slice(0, 3)).toEqual(['a-missing', 'b-text', 'm1']);
  });

  it('lists every conversation newest first, one without lastMessageAt included', async () => {
    await dm.saveConversation({ id: 'old', lastMessageAt: 1000, unreadCount: 0 });
    await dm.saveConversation({ id: 'new', lastMessageAt: 9000, unreadCount: 2 });
    await dm.saveConversation({ id: 'fresh', otherUserId: 'carol' });
    await dm.saveConversation({ id: 'dated', lastMessageAt: new Date(5000).toISOString() });
    expect((await dm.getAllConversations()).map((c) => c.id)).toEqual(['new', 'dated', 'old', 'fresh']);
  });

  it('keeps read marks and counts', async () => {
    await dm.saveMessage(message('m1', 1));
    await dm.saveMessage(message('m2', 2));
    await dm.saveMessage(message('m3', 3, { read: true }));
    await dm.saveMessage(message('x1', 4, { conversationId: 'c2' }));
    expect(await dm.getUnreadCount('c1')).toBe(2);
    await dm.markMessageAsRead('m1');
    await dm.markMessageAsRead('nope');
    expect(await dm.getUnreadCount('c1')).toBe(1);
    await dm.markConversationAsRead('c1');
    expect(await dm.getUnreadCount('c1')).toBe(0);
    expect(await dm.getUnreadCount('c2')).toBe(1);
    await dm.deleteMessage('m2');
    expect((await dm.getMessagesByConversation('c1')).map((m) => [m.id, m.read, m.text])).toEqual([
      ['m1', true, 'text m1'],
      ['m3', true, 'text m3'],
    ]);
  });
});

describe('the list of unread messages', () => {
  it('follows every write; marking a conversation read reads only its unread messages', async () => {
    await dm.initDMStorage('alice');
    const older = Array.from({ length: 40 }, (_, i) => message(`r${i}`, i, { read: true }));
    await dm.saveMessages([...older, message('u1', 100), message('u2', 101), message('x1', 5, { conversationId: 'c2' })]);
    expect(await dm.getUnreadCount('c1')).toBe(2);
    await dm.saveMessage(message('u2', 101, { read: true }));
    await dm.saveMessage(message('r0', 0));
    await dm.saveMessage(message('u3', 102));
    await dm.deleteMessage('u3');
    expect(await dm.getUnreadCount('c1')).toBe(2);

    const get = vi.spyOn(IDBObjectStore.prototype, 'get');
    await dm.markConversationAsRead('c1');
    expect(get.mock.calls.map(([id]) => id).sort()).toEqual(['r0', 'u1']);
    get.mockRestore();
    const c1 = await dm.getMessagesByConversation('c1', 100);
    expect(c1.filter((m) => !m.read).map((m) => m.id)).toEqual([]);
    expect(c1.find((m) => m.id === 'r0')?.text).toBe('text r0');
    expect([await dm.getUnreadCount('c1'), await dm.getUnreadCount('c2')]).toEqual([0, 1]);
  });

  it('a database kept from version 3 marks the messages read that were unread in it', async () => {
    await seed(3, {
      messages: { records: [message('m1', 1), message('m2', 2, { read: true }), message('m3', 3, { conversationId: 'c2' })], indexes: V3_INDEXES },
      conversations: { records: [], indexes: [['by-last-message', 'lastMessageAt']] },
    });
    await dm.initDMStorage('alice');
    await dm.markConversationAsRead('c1');
    expect((await dm.getMessagesByConversation('c1')).map((m) => [m.id, m.read])).toEqual([
      ['m1', true],
      ['m2', true],
    ]);
    expect((await dm.getMessagesByConversation('c2')).map((m) => [m.id, m.read])).toEqual([['m3', false]]);
  });

  it('a batch with a record that cannot be stored writes none of it', async () => {
    await dm.initDMStorage('alice');
    const unstorable = message('m2', 2, { systemData: () => {} });
    await expect(dm.saveMessages([message('m1', 1), unstorable])).rejects.toThrow();
    expect(await dm.getMessagesByConversation('c1')).toEqual([]);
    expect(await dm.getUnreadCount('c1')).toBe(0);
    await dm.saveMessages([message('m3', 3)]);
    expect((await dm.getMessagesByConversation('c1')).map((m) => m.id)).toEqual(['m3']);
  });
});

describe('accounts and sign-out', () => {
  async function names() {
    return (await indexedDB.databases()).map((d) => d.name).sort();
  }

  it('account B after A closes A; sign-out deletes both and other accounts seen before, nothing else', async () => {
    await openDB('vantoria-dms-earlier', 2).then((db) => db.close());
    await openDB('unrelated', 1).then((db) => db.close());
    const close = vi.spyOn(IDBDatabase.prototype, 'close');
    await dm.initDMStorage('alice');
    await dm.saveMessage(message('m1', 1));
    await dm.initDMStorage('bob');
    expect(close.mock.contexts.map((db) => (db as IDBDatabase).name)).toContain('vantoria-dms-alice');
    expect(await dm.getMessagesByConversation('c1')).toEqual([]);
    await dm.clearAllDMStorage();
    expect(await names()).toEqual(['unrelated']);
    await expect(dm.getAllConversations()).rejects.toThrow(dm.DM_STORAGE_NOT_INITIALIZED);
  });

  it('deletes the open database and those of this page when the origin cannot list its databases', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await dm.initDMStorage('alice');
    await dm.initDMStorage('bob');
    await openDB('unrelated', 1).then((db) => db.close());
    vi.spyOn(indexedDB, 'databases').mockRejectedValueOnce(new Error('not supported'));
    await expect(dm.clearAllDMStorage()).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith('[DM Storage] Failed to clear all DM storage:', expect.any(Error));
    expect(await names()).toEqual(['unrelated']);
  });
});
