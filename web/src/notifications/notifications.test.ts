import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildPreviewPlaintext, newPrivateKey, publicKeyOf, sealPreviewEnvelope } from '../crypto';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { useAuthStore } from '../auth/store';
import { useDirectChatStore } from '../dms/store';
import { useServerStore } from '../realms/store';
import { MAX_ITEMS, selectUnreadNotificationCount, useNotificationStore } from './store';

const calls: string[] = [];
const replies = new Map<string, (body: unknown) => unknown>();
vi.mock('../api/central', () => ({
  createAuthenticatedApi: () => {
    const run = (method: string) => async (path: string, bodyOrConfig?: unknown) => {
      calls.push(`${method} ${path}`);
      const reply = replies.get(`${method} ${path}`);
      if (!reply) throw new Error(`no reply for ${method} ${path}`);
      return { data: await reply(bodyOrConfig) };
    };
    return { get: run('GET'), post: run('POST') };
  },
}));

let storage: MemoryStorage;
const DEVICE = 'device-1';
const notificationKey = newPrivateKey();
const cache = () => JSON.parse(storage.getItem(STORAGE_KEYS.notificationDmPreviews) ?? 'null') as Record<string, string> | null;
const item = (id: string, extra: Record<string, unknown> = {}) => ({ id, type: 'friend_request', actorName: 'bob', readAt: null, createdAt: 1_700_000_000, ...extra });
const store = () => useNotificationStore.getState();

async function envelopeFor(conversationId: string, preview: string, deviceId = DEVICE) {
  const plaintext = buildPreviewPlaintext({ conversationId, senderId: 'u-alice', username: 'alice', text: preview });
  return sealPreviewEnvelope(plaintext, { id: deviceId, notificationPublicKey: publicKeyOf(notificationKey) });
}

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  storage.setItem(STORAGE_KEYS.deviceId, DEVICE);
  storage.setItem(STORAGE_KEYS.deviceNotificationPrivateKey, notificationKey);
  calls.length = 0;
  replies.clear();
  useAuthStore.setState({ user: { id: 'c-1', username: 'me', accountType: 'central', permissions: 0 }, token: 't', isAuthenticated: true });
  useDirectChatStore.getState().reset();
  store().reset();
});
afterEach(() => vi.unstubAllGlobals());

describe('the feed', () => {
  it('keeps 100 items, newest first; a repeated id is ignored', async () => {
    replies.set('GET /api/notifications', () => Array.from({ length: MAX_ITEMS }, (_, i) => item(`n${MAX_ITEMS - i}`)));
    replies.set('GET /api/notifications/summary', () => ({ totalUnread: 0 }));
    await store().refresh();
    expect(store().items).toHaveLength(MAX_ITEMS);
    await store().prepend(item('n101'));
    await store().prepend(item('n50', { actorName: 'someone else' }));
    const ids = store().items.map((i) => i.id);
    expect(ids).toHaveLength(MAX_ITEMS);
    expect(ids[0]).toBe('n101');
    expect(ids).not.toContain('n1');
    expect(store().items.find((i) => i.id === 'n50')?.actorName).toBe('bob');
    expect(selectUnreadNotificationCount(store())).toBe(MAX_ITEMS);
  });

  it('hands the summary on: direct-message counts to the conversations, mention counts to the registry', async () => {
    useDirectChatStore.setState({ conversations: [{ id: 'c1', otherUserId: 'u2', lastMessageAt: 1, unreadCount: 0 }, { id: 'c2', otherUserId: 'u3', lastMessageAt: 1, unreadCount: 4 }] });
    const mentions = vi.spyOn(useServerStore.getState(), 'applyCentralMentionSummary');
    store().applySummary({ totalUnread: 3, dmByConversation: { c1: 3 }, mentionsByChannel: { 'http://r:1:general': 2 }, mentionsByRealm: { 'http://r:1': 2 } });
    expect(useDirectChatStore.getState().conversations.map((c) => c.unreadCount)).toEqual([3, 0]);
    expect(mentions).toHaveBeenCalledWith({ 'http://r:1:general': 2 });
    expect(store().summary?.mentionsByRealm).toEqual({ 'http://r:1': 2 });
    // a summary that is not one changes nothing
    store().applySummary('nonsense');
    expect(store().summary?.totalUnread).toBe(3);
  });

  it('a read mark the server refused leaves the item unread', async () => {
    await store().prepend(item('n1'));
    await store().markRead('n1');
    expect(store().items[0].readAt).toBeNull();
    replies.set('POST /api/notifications/n1/read', () => ({}));
    replies.set('GET /api/notifications', () => [item('n1', { readAt: 1_700_000_100 })]);
    replies.set('GET /api/notifications/summary', () => ({ totalUnread: 0 }));
    await store().markRead('n1');
    expect(store().items[0].readAt).toBe(1_700_000_100);
    expect(calls).toEqual(['POST /api/notifications/n1/read', 'POST /api/notifications/n1/read', 'GET /api/notifications', 'GET /api/notifications/summary']);
  });
});

describe('direct-message previews', () => {
  it.each([
    ['its own loaded message', { messageId: 'm1' }, 'first text'],
    ['else the newest loaded message of the conversation', { messageId: 'gone' }, 'second text'],
  ])('take %s', async (_name, extra, expected) => {
    useDirectChatStore.setState({
      messagesByConversation: {
        c1: [
          { id: 'm1', conversationId: 'c1', senderId: 'u2', text: 'first text', createdAt: 1, messageType: 'user' },
          { id: 'm2', conversationId: 'c1', senderId: 'u2', text: 'second text', createdAt: 2, messageType: 'user' },
          { id: 'm3', conversationId: 'c1', senderId: 'u2', text: 'a system line', createdAt: 3, messageType: 'system' },
        ] as never,
      },
    });
    await store().prepend(item('d1', { type: 'dm_message', sourceId: 'c1', ...extra }));
    expect(store().items[0].localPreviewText).toBe(expected);
    expect(cache()).toEqual({ d1: expected });
  });

  it('open the envelope addressed to this device only when it names the item conversation', async () => {
    storage.setItem(STORAGE_KEYS.notificationDmPreviews, JSON.stringify({ cached: 'from before' }));
    await store().prepend(item('cached', { type: 'dm_message', sourceId: 'c9' }));
    await store().prepend(item('own', { type: 'dm_message', sourceId: 'c1', encryptedPreviewEnvelope: await envelopeFor('c1', '  hello there  ') }));
    await store().prepend(item('other', { type: 'dm_message', sourceId: 'c1', encryptedPreviewEnvelope: await envelopeFor('c2', 'not this one') }));
    await store().prepend(item('device', { type: 'dm_message', sourceId: 'c1', encryptedPreviewEnvelope: await envelopeFor('c1', 'for a phone', 'phone') }));
    const payloadOnly = (await envelopeFor('c1', 'bare payload')).encryptedPayload;
    await store().prepend(item('bare', { type: 'dm_message', sourceId: 'c1', encryptedPreviewEnvelope: payloadOnly }));
    const previews = Object.fromEntries(store().items.map((i) => [i.id, i.localPreviewText]));
    expect(previews).toEqual({ cached: 'from before', own: 'hello there', other: undefined, device: undefined, bare: 'bare payload' });
    expect(cache()).toEqual({ cached: 'from before', own: 'hello there', bare: 'bare payload' });
  });

  it('are filled again once the conversation is loaded', async () => {
    await store().prepend(item('d1', { type: 'dm_message', sourceId: 'c1', messageId: 'm1' }));
    expect(store().items[0].localPreviewText).toBeUndefined();
    useDirectChatStore.setState({ messagesByConversation: { c1: [{ id: 'm1', conversationId: 'c1', senderId: 'u2', text: 'now here', createdAt: 1 }] as never } });
    store().hydrateDmPreviews();
    expect(store().items[0].localPreviewText).toBe('now here');
  });

  it('leave nothing in storage at sign-out, also from a load that answers afterwards', async () => {
    await store().prepend(item('own', { type: 'dm_message', sourceId: 'c1', encryptedPreviewEnvelope: await envelopeFor('c1', 'secret words') }));
    expect(cache()).toEqual({ own: 'secret words' });
    let answer: (value: unknown) => void = () => {};
    replies.set('GET /api/notifications', () => new Promise((resolve) => (answer = resolve)));
    replies.set('GET /api/notifications/summary', () => ({ totalUnread: 1 }));
    const loading = store().refresh();
    store().reset();
    answer([item('own', { type: 'dm_message', sourceId: 'c1', encryptedPreviewEnvelope: await envelopeFor('c1', 'secret words') })]);
    await loading;
    expect(storage.getItem(STORAGE_KEYS.notificationDmPreviews)).toBeNull();
    expect(store().items).toEqual([]);
  });
});

describe('the end of a session', () => {
  it.each([
    ['a sign-out', () => useAuthStore.getState().logout()],
    ['an expired session', () => useAuthStore.getState().expireCentralSession()],
  ])('%s removes the preview cache and empties the feed', async (_name, end) => {
    const { installNotifications } = await import('./install');
    const { installServerRegistry } = await import('../realms/store');
    const undos = [installServerRegistry(), installNotifications()];
    try {
      await store().prepend(item('own', { type: 'dm_message', sourceId: 'c1', encryptedPreviewEnvelope: await envelopeFor('c1', 'secret words') }));
      expect(cache()).toEqual({ own: 'secret words' });
      end();
      expect(storage.getItem(STORAGE_KEYS.notificationDmPreviews)).toBeNull();
      expect(store().items).toEqual([]);
    } finally {
      for (const undo of undos.reverse()) undo();
    }
  });
});
