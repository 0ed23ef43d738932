import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { AxiosError, AxiosHeaders } from 'axios';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as local from '../localdb/dmStorage';
import { useAuthStore } from '../auth/store';

// The server and the encryption are stood in for: a payload is "ok:<text>" or anything else (unreadable).
vi.mock('./api', () => ({
  getConversations: vi.fn(),
  getMessages: vi.fn(),
  postMessage: vi.fn(),
  postReaction: vi.fn(),
  patchMessage: vi.fn(),
  deleteMessage: vi.fn(),
  postMarkRead: vi.fn(async () => {}),
  getPins: vi.fn(),
  setPin: vi.fn(),
  getRetentionRequest: vi.fn(),
  postRetentionRequest: vi.fn(),
  postRetentionResponse: vi.fn(),
}));
const standInDecrypt = (payload: unknown) =>
  typeof payload === 'string' && payload.startsWith('ok:') ? { ok: true, text: payload.slice(3), format: 2 } : { ok: false, error: 'Failed to decrypt message', format: 2 };
vi.mock('../dmkeys/conversationKeys', () => ({
  shareActiveIfCached: vi.fn(async () => true),
  decryptIncoming: vi.fn(async (payload: unknown) => standInDecrypt(payload)),
  decryptIncomingMany: vi.fn(async (payloads: unknown[]) => payloads.map(standInDecrypt)),
  encryptOutgoing: vi.fn(async (text: string) => ({ encryptedPayload: `ok:${text}`, format: 2, notificationPreviewEnvelopes: [] })),
  encryptEdit: vi.fn(async (text: string) => `ok:${text}`),
}));

const api = await import('./api');
const { useDirectChatStore, lastReadAt, SEND_TOO_LARGE } = await import('./store');

const ME = 'alice-id';
const BOB = 'bob-id';
const CONV = 'c1';

const serverMessage = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `m${n}`,
  conversation_id: CONV,
  sender_id: BOB,
  recipient_id: ME,
  encrypted_payload: `ok:text ${n}`,
  created_at: 1_000_000 + n,
  delivered: true,
  ...extra,
});

const storedCopy = (n: number, text = `text ${n}`): local.StoredDMMessage => ({
  id: `m${n}`,
  conversationId: CONV,
  senderId: BOB,
  recipientId: ME,
  text,
  messageType: 'user',
  createdAt: (1_000_000 + n) * 1000,
  delivered: true,
  read: true,
});

const httpError = (status: number, body: unknown) => {
  const headers = new AxiosHeaders();
  return new AxiosError('failed', 'ERR_BAD_RESPONSE', undefined, undefined, { status, statusText: '', headers, config: { headers }, data: body });
};

async function start(conversations = [{ id: CONV, otherUserId: BOB, otherUsername: 'bob' }]) {
  vi.mocked(api.getConversations).mockResolvedValue(conversations);
  await useDirectChatStore.getState().init();
}

beforeEach(async () => {
  await local.clearAllDMStorage();
  globalThis.indexedDB = new IDBFactory();
  vi.clearAllMocks();
  useDirectChatStore.getState().reset();
  useAuthStore.setState({ token: 'tok', syncKey: 'sk', isAuthenticated: true, user: { id: ME, username: 'alice', accountType: 'central', permissions: 0 } });
});

describe('history', () => {
  it('drops local copies the server no longer has, but keeps the copy of a message it still lists that no longer decrypts', async () => {
    await start();
    // the device holds 1..30 and two extras the server forgot; m5 no longer decrypts here
    for (let n = 1; n <= 30; n++) await local.saveMessage(storedCopy(n));
    await local.saveMessage(storedCopy(31));
    await local.saveMessage(storedCopy(32));
    const server = Array.from({ length: 30 }, (_, i) => serverMessage(i + 1, i + 1 === 5 ? { encrypted_payload: 'tampered' } : {}));
    vi.mocked(api.getMessages).mockResolvedValue({ conversationId: CONV, messages: server });

    await useDirectChatStore.getState().loadMessages(CONV);
    await new Promise((r) => setTimeout(r, 20));

    const shown = useDirectChatStore.getState().messagesByConversation[CONV];
    expect(shown.map((m) => m.id)).toEqual(server.map((m) => m.id));
    expect(shown.find((m) => m.id === 'm5')?.text).toBe('text 5');
    const kept = (await local.getMessagesByConversation(CONV, 100)).map((m) => m.id);
    expect(kept).toHaveLength(30);
    expect(kept).not.toContain('m31');
    expect(kept).toContain('m5');
    expect(useDirectChatStore.getState().hasOlderByConversation[CONV]).toBe(false);
  });

  it('opens from the database when the server cannot be reached', async () => {
    await start();
    await local.saveMessage(storedCopy(1));
    vi.mocked(api.getMessages).mockRejectedValue(httpError(500, {}));
    await expect(useDirectChatStore.getState().loadMessages(CONV)).rejects.toBeTruthy();
    expect(useDirectChatStore.getState().messagesByConversation[CONV].map((m) => m.text)).toEqual(['text 1']);
  });

  it('puts older pages in front in time order, once each, and stores them', async () => {
    await start();
    const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);
    const ids = () => useDirectChatStore.getState().messagesByConversation[CONV].map((m) => m.id);
    vi.mocked(api.getMessages).mockResolvedValueOnce({ conversationId: CONV, messages: range(51, 101).map((n) => serverMessage(n)) });
    await useDirectChatStore.getState().loadMessages(CONV);
    // as the server sends a page: newest first
    vi.mocked(api.getMessages).mockResolvedValueOnce({ conversationId: CONV, messages: range(1, 51).reverse().map((n) => serverMessage(n)) });
    await useDirectChatStore.getState().loadOlderMessages(CONV);
    expect(ids()).toEqual(range(1, 101).map((n) => `m${n}`));
    expect(useDirectChatStore.getState().hasOlderByConversation[CONV]).toBe(true);
    // a page holding a message already shown (its copy stays) beside an older one
    vi.mocked(api.getMessages).mockResolvedValueOnce({ conversationId: CONV, messages: [serverMessage(60, { encrypted_payload: 'ok:again' }), serverMessage(0)] });
    await useDirectChatStore.getState().loadOlderMessages(CONV);
    expect(ids()).toEqual(range(0, 101).map((n) => `m${n}`));
    expect(useDirectChatStore.getState().messagesByConversation[CONV][60].text).toBe('text 60');
    expect(useDirectChatStore.getState().hasOlderByConversation[CONV]).toBe(false);
    await new Promise((r) => setTimeout(r, 20));
    expect((await local.getMessagesByConversation(CONV, 200)).map((m) => m.id)).toEqual(range(0, 101).map((n) => `m${n}`));
  });

  it('a trimmed conversation pages the messages it let go back in from the server; the database keeps them all', async () => {
    await start();
    const { directTimeline } = await import('./store');
    const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);
    const ids = () => useDirectChatStore.getState().messagesByConversation[CONV].map((m) => m.id);
    vi.mocked(api.getMessages).mockResolvedValueOnce({ conversationId: CONV, messages: range(651, 701).map((n) => serverMessage(n)) });
    await directTimeline.loadNewest(CONV);
    await useDirectChatStore.getState().handleIncomingMessages(range(701, 1401).map((n) => ({ ...serverMessage(n), conversationId: CONV })));
    expect(ids()).toHaveLength(750);
    expect(directTimeline.trim(CONV, 400, 600)).toBe(true);
    expect(ids()).toEqual(range(1001, 1401).map((n) => `m${n}`));
    expect(directTimeline.hasOlder(CONV)).toBe(true);
    // scrolled up: the page before the oldest shown, as the server sends it (newest first)
    vi.mocked(api.getMessages).mockImplementationOnce(async (_other, before) => {
      expect(before).toBe((1_000_000 + 1001) * 1000);
      return { conversationId: CONV, messages: range(951, 1001).reverse().map((n) => serverMessage(n)) };
    });
    await directTimeline.loadOlder(CONV);
    expect(ids()).toEqual(range(951, 1401).map((n) => `m${n}`));
    await new Promise((r) => setTimeout(r, 20));
    expect((await local.getMessagesByConversation(CONV, 2000)).map((m) => m.id)).toEqual(range(651, 1401).map((n) => `m${n}`));
  });

  it('runs one load per conversation at a time', async () => {
    await start();
    vi.mocked(api.getMessages).mockResolvedValue({ conversationId: CONV, messages: [] });
    const a = useDirectChatStore.getState().loadMessages(CONV);
    const b = useDirectChatStore.getState().loadMessages(CONV);
    expect(a).toBe(b);
    await a;
    expect(api.getMessages).toHaveBeenCalledTimes(1);
  });
});

describe('counts and read marks', () => {
  it('raises the count only for messages newer than the last read mark, and never while the view shows the conversation', async () => {
    await start();
    await useDirectChatStore.getState().markAsRead(CONV);
    const mark = lastReadAt(CONV)!;
    const count = () => useDirectChatStore.getState().conversations.find((c) => c.id === CONV)!.unreadCount;

    await useDirectChatStore.getState().handleIncomingMessage({ ...serverMessage(1), created_at: (mark - 5000) / 1000 });
    expect(count()).toBe(0);
    await useDirectChatStore.getState().handleIncomingMessage({ ...serverMessage(2), created_at: (mark + 5000) / 1000 });
    expect(count()).toBe(1);
    useDirectChatStore.setState({ activeConversationId: CONV, dmViewOpen: true });
    await useDirectChatStore.getState().markAsRead(CONV);
    const versions: unknown[] = [];
    const unsubscribe = useDirectChatStore.subscribe((s) => versions.push(s.messagesByConversation[CONV]));
    await useDirectChatStore.getState().handleIncomingMessage({ ...serverMessage(3), created_at: (mark + 6000) / 1000 });
    await useDirectChatStore.getState().markAsRead(CONV);
    unsubscribe();
    expect(count()).toBe(0);
    // shown, it comes read: the read mark that follows leaves the list as it is
    expect(useDirectChatStore.getState().messagesByConversation[CONV].at(-1)).toMatchObject({ id: 'm3', read: true });
    expect(new Set(versions).size).toBe(1);
  });

  it('marks a busy conversation on screen read at most once a second, and the mark still waiting as it leaves the screen', async () => {
    await start();
    useDirectChatStore.setState({ activeConversationId: CONV, dmViewOpen: true });
    const marks = () => vi.mocked(api.postMarkRead).mock.calls.length;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      for (let i = 0; i < 3; i++) useDirectChatStore.getState().markAsReadSoon(CONV);
      await vi.waitFor(() => expect(marks()).toBe(1));
      vi.advanceTimersByTime(1_000);
      await vi.waitFor(() => expect(marks()).toBe(2));
      useDirectChatStore.getState().markAsReadSoon(CONV);
      useDirectChatStore.getState().setDMViewOpen(false);
      await vi.waitFor(() => expect(marks()).toBe(3));
      // off screen, nothing more goes: what comes now stays unread
      useDirectChatStore.getState().markAsReadSoon(CONV);
      vi.advanceTimersByTime(5_000);
      await Promise.resolve();
      expect(marks()).toBe(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['no loaded messages', [], undefined, 1, []],
    ['from the given message on', [1, 2, 3], 'm2', 2, [false, true, true]],
    ['the last one without a message', [1, 2, 3], undefined, 1, [false, false, true]],
  ])('marks unread: %s', async (_name, loaded, from, count, unread) => {
    await start();
    useDirectChatStore.setState({ messagesByConversation: loaded.length ? { [CONV]: loaded.map((n) => storedCopy(n)) } : {} });
    useDirectChatStore.getState().markConversationUnread(CONV, from);
    const s = useDirectChatStore.getState();
    expect(s.conversations[0].unreadCount).toBe(count);
    expect((s.messagesByConversation[CONV] ?? []).map((m) => !m.read)).toEqual(unread);
  });

  it('older pages written before the conversation was marked read come read; after "mark unread", as they are', async () => {
    await start();
    const olderPage = async (from: number, to: number) => {
      const page = Array.from({ length: to - from }, (_, i) => serverMessage(to - 1 - i, { created_at: 1_000 + to - 1 - i }));
      vi.mocked(api.getMessages).mockResolvedValueOnce({ conversationId: CONV, messages: page });
      await useDirectChatStore.getState().loadOlderMessages(CONV);
    };
    const unread = () => useDirectChatStore.getState().messagesByConversation[CONV].filter((m) => !m.read).map((m) => m.id);
    vi.mocked(api.getMessages).mockResolvedValueOnce({ conversationId: CONV, messages: [serverMessage(100, { created_at: Date.now() / 1000 + 60 })] });
    await useDirectChatStore.getState().loadMessages(CONV);
    useDirectChatStore.setState({ hasOlderByConversation: { [CONV]: true } });
    await useDirectChatStore.getState().markAsRead(CONV);
    await olderPage(50, 52);
    expect(unread()).toEqual([]);
    useDirectChatStore.getState().markConversationUnread(CONV, 'm100');
    useDirectChatStore.setState({ hasOlderByConversation: { [CONV]: true } });
    await olderPage(40, 42);
    expect(unread()).toEqual(['m40', 'm41', 'm100']);
    await new Promise((r) => setTimeout(r, 20));
    expect(await local.getUnreadCount(CONV)).toBe(3);
  });

  it('applies an unread summary, missing conversations reading 0', async () => {
    await start([
      { id: 'c1', otherUserId: 'u1', otherUsername: 'a' },
      { id: 'c2', otherUserId: 'u2', otherUsername: 'b' },
    ]);
    useDirectChatStore.getState().applyUnreadSummary({ c1: 3, __proto__: 9 } as Record<string, unknown>);
    expect(useDirectChatStore.getState().conversations.map((c) => c.unreadCount)).toEqual([3, 0]);
  });
});

describe('send, delete and live messages', () => {
  it('never adds a second copy when the socket was faster than the reply', async () => {
    await start();
    const reply = { ...serverMessage(7), sender_id: ME, recipient_id: BOB, encrypted_payload: 'ok:hi', delivered: false };
    vi.mocked(api.postMessage).mockImplementation(async () => {
      await useDirectChatStore.getState().handleIncomingMessage({ ...reply, conversationId: CONV });
      return reply;
    });
    await useDirectChatStore.getState().sendMessage(BOB, 'hi');
    expect(useDirectChatStore.getState().messagesByConversation[CONV].map((m) => m.id)).toEqual(['m7']);
  });

  it.each([
    ['a 413', httpError(413, { error: 'File too large' }), SEND_TOO_LARGE],
    ['a refusal with its reason', httpError(403, { error: 'You are blocked' }), 'You are blocked'],
    ['a failure without one', httpError(500, {}), 'Failed to send message'],
  ])('raises the reason of %s', async (_name, failure, text) => {
    await start();
    vi.mocked(api.postMessage).mockRejectedValue(failure);
    await expect(useDirectChatStore.getState().sendMessage(BOB, 'hi')).rejects.toThrow(text);
  });

  it('raises rather than dropping a send without a conversation or a sync key', async () => {
    await start();
    await expect(useDirectChatStore.getState().sendMessage('stranger', 'hi')).rejects.toThrow('Conversation not found');
    useAuthStore.setState({ syncKey: null });
    await expect(useDirectChatStore.getState().sendMessage(BOB, 'hi')).rejects.toThrow('User or sync key not available');
    expect(api.postMessage).not.toHaveBeenCalled();
  });

  it('keeps the local copy when the server refuses a delete', async () => {
    await start();
    await local.saveMessage(storedCopy(1));
    useDirectChatStore.setState({ messagesByConversation: { [CONV]: [storedCopy(1)] } });
    vi.mocked(api.deleteMessage).mockRejectedValueOnce(httpError(403, { error: 'no' }));
    await expect(useDirectChatStore.getState().deleteMessage('m1')).rejects.toBeTruthy();
    expect(useDirectChatStore.getState().messagesByConversation[CONV]).toHaveLength(1);
    expect(await local.getMessagesByConversation(CONV)).toHaveLength(1);
    vi.mocked(api.deleteMessage).mockResolvedValueOnce();
    await useDirectChatStore.getState().deleteMessage('m1');
    expect(useDirectChatStore.getState().messagesByConversation[CONV]).toHaveLength(0);
  });

  it('drops a live message without a sync key, and stores the decrypted text, never the payload', async () => {
    await start();
    await useDirectChatStore.getState().handleIncomingMessage(serverMessage(1, { encrypted_payload: 'ok:secret words' }));
    const [saved] = await local.getMessagesByConversation(CONV);
    expect(saved.text).toBe('secret words');
    expect(JSON.stringify(saved)).not.toContain('ok:');
    useAuthStore.setState({ syncKey: null });
    expect(await useDirectChatStore.getState().handleIncomingMessage(serverMessage(2))).toBeNull();
  });
});

describe('sessions', () => {
  it('starts nothing for a local account', async () => {
    useAuthStore.setState({ user: { id: 'l1', username: 'local', accountType: 'local', permissions: 0 } });
    await useDirectChatStore.getState().init();
    expect(api.getConversations).not.toHaveBeenCalled();
    expect(useDirectChatStore.getState().initialized).toBe(false);
  });

  it('lets no answer of a signed-out session land in the next one', async () => {
    await start();
    let answer!: (v: unknown) => void;
    vi.mocked(api.getMessages).mockReturnValue(new Promise((r) => (answer = r)));
    const load = useDirectChatStore.getState().loadMessages(CONV);
    useDirectChatStore.getState().reset();
    answer({ conversationId: CONV, messages: [serverMessage(1)] });
    await load;
    expect(useDirectChatStore.getState().messagesByConversation).toEqual({});
  });
});

describe('live messages in a batch', () => {
  it('applies a batch as one change: new messages in order, a repeat replacing its copy, unread counted per new message of the other user, the conversation of the last message first', async () => {
    const CAROL = 'carol-id';
    await start([
      { id: CONV, otherUserId: BOB, otherUsername: 'bob' },
      { id: 'c2', otherUserId: CAROL, otherUsername: 'carol' },
    ]);
    const fromCarol = (n: number) => serverMessage(n, { conversation_id: 'c2', sender_id: CAROL });
    let changes = 0;
    const undo = useDirectChatStore.subscribe((s, before) => {
      if (s.messagesByConversation !== before.messagesByConversation) changes++;
    });
    const read = await useDirectChatStore
      .getState()
      .handleIncomingMessages([
        serverMessage(1),
        fromCarol(2),
        serverMessage(3),
        serverMessage(1, { encrypted_payload: 'ok:again' }),
        serverMessage(4, { sender_id: ME, recipient_id: BOB }),
        serverMessage(5, { encrypted_payload: 'tampered' }),
      ]);
    undo();
    expect(changes).toBe(1);
    expect(read.map((m) => m.id)).toEqual(['m1', 'm2', 'm3', 'm1', 'm4']);
    const s = useDirectChatStore.getState();
    expect(s.messagesByConversation[CONV].map((m) => [m.id, m.text])).toEqual([
      ['m1', 'again'],
      ['m3', 'text 3'],
      ['m4', 'text 4'],
    ]);
    expect(s.messagesByConversation.c2.map((m) => m.id)).toEqual(['m2']);
    expect(s.conversations.map((c) => [c.id, c.unreadCount])).toEqual([
      [CONV, 2],
      ['c2', 1],
    ]);
    expect((await local.getMessagesByConversation(CONV)).map((m) => m.text).sort()).toEqual(['again', 'text 3', 'text 4']);
  });

  it('applies socket events in their order: a delete or an edit never overtakes the message it names', async () => {
    const { directTimeline } = await import('./store');
    await start();
    vi.mocked(api.getConversations).mockClear();
    directTimeline.receive('dm:message', serverMessage(1));
    directTimeline.receive('dm:message', serverMessage(2));
    directTimeline.receive('dm:message:delete', { messageId: 'm1' });
    directTimeline.receive('dm:message:update', { ...serverMessage(2), encrypted_payload: 'ok:edited', edited_at: 1_000_100 });
    directTimeline.receive('dm:reaction:update', { messageId: 'm2', reactions: [{ emoji: '👍', count: 1, users: [BOB] }] });
    directTimeline.flush();
    await vi.waitFor(() => expect(useDirectChatStore.getState().messagesByConversation[CONV]?.[0]?.reactions).toHaveLength(1));
    const list = useDirectChatStore.getState().messagesByConversation[CONV];
    expect(list.map((m) => [m.id, m.text])).toEqual([['m2', 'edited']]);
  });
});
