import { AxiosError, AxiosHeaders } from 'axios';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../auth/store';

// The central server is stood in for by a table of replies per method and path.
const replies = new Map<string, (body?: unknown) => unknown>();
const calls: string[] = [];
// while `held` is set, every request waits for it before it is answered
const requests: { held: Promise<void> | null } = { held: null };
vi.mock('../api/central', () => ({
  createAuthenticatedApi: () => {
    const run = (method: string) => async (path: string, body?: unknown) => {
      calls.push(`${method} ${path}`);
      if (requests.held) await requests.held;
      const reply = replies.get(`${method} ${path}`);
      if (!reply) throw new Error(`no reply for ${method} ${path}`);
      return { data: reply(body) };
    };
    return { get: run('GET'), post: run('POST'), patch: run('PATCH'), delete: run('DELETE') };
  },
}));

const { useGroupChatStore, orderMembers } = await import('./groups');
const { encryptGroupMessage } = await import('../crypto');

const key = (v: number) => ({ keyVersion: v, keyMaterial: btoa(String.fromCharCode(...new Uint8Array(32).fill(v))) });
const httpError = (status: number, body: unknown) => {
  const headers = new AxiosHeaders();
  return new AxiosError('failed', 'ERR_BAD_RESPONSE', undefined, undefined, { status, statusText: '', headers, config: { headers }, data: body });
};
const G = 'g1';
const detail = (active: number) => ({ id: G, name: 'Trio', ownerId: 'me', activeKeyVersion: active, members: [{ id: 'me', username: 'me' }, { id: 'bob', username: 'bob' }] });

async function message(id: string, text: string, v: number, keys = [key(v)]) {
  const { encryptedPayload } = await encryptGroupMessage(text, keys, v);
  return { id, groupChatId: G, senderId: 'bob', username: 'bob', keyVersion: v, encryptedPayload, createdAt: 1000 };
}

beforeEach(() => {
  replies.clear();
  calls.length = 0;
  useGroupChatStore.getState().reset();
  useAuthStore.setState({ token: 't', syncKey: 's', isAuthenticated: true, user: { id: 'me', username: 'me', accountType: 'central', permissions: 0 } });
  replies.set(`GET /api/group-chats/${G}`, () => detail(1));
  replies.set(`POST /api/group-chats/${G}/mark-read`, () => ({}));
});

describe('group keys', () => {
  it('a message of a version not held loads the keys, and every load decrypts again those still missing their key', async () => {
    let keys = [key(1)];
    replies.set(`GET /api/group-chats/${G}/keys`, () => ({ keys }));
    useGroupChatStore.setState({ activeGroupId: G });
    await useGroupChatStore.getState().handleIncomingMessage(await message('m2', 'second key', 2));
    const text = () => useGroupChatStore.getState().messagesByGroupId[G].map((m) => m.text);
    expect(text()).toEqual(['[Missing group key v2]']);
    expect(calls.filter((c) => c.endsWith('/keys'))).toHaveLength(1);

    keys = [key(1), key(2)];
    await useGroupChatStore.getState().loadGroupKeys(G);
    expect(text()).toEqual(['second key']);
  });

  it('a 409 send reloads detail and keys and shows the reason; the next send uses the new version', async () => {
    let active = 1;
    replies.set(`GET /api/group-chats/${G}`, () => detail(active));
    replies.set(`GET /api/group-chats/${G}/keys`, () => ({ keys: [key(1), key(2)].slice(0, active) }));
    await useGroupChatStore.getState().loadGroupDetail(G);
    await useGroupChatStore.getState().loadGroupKeys(G);
    active = 2;
    const sent: number[] = [];
    replies.set(`POST /api/group-chats/${G}/messages`, (body) => {
      const { keyVersion, encryptedPayload } = body as { keyVersion: number; encryptedPayload: string };
      sent.push(keyVersion);
      if (keyVersion !== active) throw httpError(409, { error: 'Group key was rotated' });
      return { id: 'm9', group_chat_id: G, sender_id: 'me', key_version: keyVersion, encrypted_payload: encryptedPayload, created_at: 2000 };
    });
    await expect(useGroupChatStore.getState().sendMessage(G, 'hi')).rejects.toThrow('Group key was rotated');
    await useGroupChatStore.getState().sendMessage(G, 'hi');
    expect(sent).toEqual([1, 2]);
    expect(useGroupChatStore.getState().messagesByGroupId[G].map((m) => m.text)).toEqual(['hi']);
  });

  it('a record naming a key not yet held (a rotation read between the two loads) loads the keys before a send or an edit', async () => {
    let keys = [key(1)];
    replies.set(`GET /api/group-chats/${G}`, () => detail(2));
    replies.set(`GET /api/group-chats/${G}/keys`, () => ({ keys }));
    await useGroupChatStore.getState().loadGroupKeys(G);
    await useGroupChatStore.getState().loadGroupDetail(G);
    keys = [key(1), key(2)];
    const sent: number[] = [];
    replies.set(`POST /api/group-chats/${G}/messages`, (body) => {
      const { keyVersion, encryptedPayload } = body as { keyVersion: number; encryptedPayload: string };
      sent.push(keyVersion);
      return { id: 'm9', group_chat_id: G, sender_id: 'me', key_version: keyVersion, encrypted_payload: encryptedPayload, created_at: 2000 };
    });
    replies.set(`PATCH /api/group-chats/${G}/messages/m9`, (body) => (sent.push((body as { keyVersion: number }).keyVersion), {}));
    await useGroupChatStore.getState().sendMessage(G, 'hi');
    await useGroupChatStore.getState().editMessage(G, 'm9', 'hi again');
    expect(sent).toEqual([2, 2]);
    expect(calls.filter((c) => c.endsWith('/keys'))).toHaveLength(2);
  });
});

describe('group events', () => {
  it('removing the active group selects the first remaining one, or none', () => {
    const summary = (id: string) => ({ id, name: id, avatar: null, ownerId: null, ownerUsername: null, retentionDays: 365, activeKeyVersion: 1, memberCount: 2, unreadCount: 0, isOwner: false, lastMessageAt: null, updatedAt: null });
    useGroupChatStore.setState({ groups: [summary('a'), summary('b')], activeGroupId: 'a', messagesByGroupId: { a: [] } });
    useGroupChatStore.getState().handleRemoved({ groupChatId: 'a' });
    expect(useGroupChatStore.getState().activeGroupId).toBe('b');
    expect(useGroupChatStore.getState().messagesByGroupId).toEqual({});
    useGroupChatStore.getState().handleRemoved({ groupChatId: 'b' });
    expect(useGroupChatStore.getState().activeGroupId).toBeNull();
  });

  it.each([['30'], [null], [Number.NaN]])('ignores a retention update of %j', (days) => {
    useGroupChatStore.setState({ groups: [{ id: G, name: 'g', avatar: null, ownerId: null, ownerUsername: null, retentionDays: 365, activeKeyVersion: 1, memberCount: 1, unreadCount: 0, isOwner: false, lastMessageAt: null, updatedAt: null }] });
    useGroupChatStore.getState().handleRetentionUpdate({ groupChatId: G, retentionDays: days });
    expect(useGroupChatStore.getState().groups[0].retentionDays).toBe(365);
  });
});

describe('live group messages in a batch', () => {
  it('a batch over two key versions is one change of the list, oldest first, with the unread count and one list refresh for the group', async () => {
    const summary = { id: G, name: 'g', avatar: null, ownerId: null, ownerUsername: null, retentionDays: 365, activeKeyVersion: 2, memberCount: 2, unreadCount: 1, isOwner: false, lastMessageAt: null, updatedAt: null };
    useGroupChatStore.setState({ groups: [summary], groupDetailsById: { [G]: { ...summary, members: [] } } });
    replies.set(`GET /api/group-chats/${G}/keys`, () => ({ keys: [key(1), key(2)] }));
    replies.set('GET /api/group-chats', () => [summary]);
    const at = async (id: string, text: string, v: number, createdAt: number, senderId = 'bob') => ({ ...(await message(id, text, v, [key(1), key(2)])), createdAt, senderId });
    let changes = 0;
    const rows: object[] = [];
    const undo = useGroupChatStore.subscribe((st, before) => {
      if (st.messagesByGroupId !== before.messagesByGroupId) changes++;
      if (st.groups !== before.groups) rows.push(st.groups[0]);
    });
    await useGroupChatStore.getState().handleIncomingMessages([await at('m2', 'two', 2, 1002), await at('m1', 'one', 1, 1001), await at('m3', 'mine', 2, 1003, 'me')]);
    undo();
    expect(changes).toBe(1);
    const st = useGroupChatStore.getState();
    expect(st.messagesByGroupId[G].map((m) => m.text)).toEqual(['one', 'two', 'mine']);
    // the batch's mark on the group's row, before the list comes again from the server
    expect(rows[0]).toMatchObject({ unreadCount: 3, lastMessageAt: 1_003_000 });
    expect(calls.filter((c) => c.endsWith('/keys'))).toHaveLength(1);
    expect(calls.filter((c) => c === 'GET /api/group-chats')).toHaveLength(1);
  });
});

describe('a busy group', () => {
  it('asks for the list and its read mark at most once a second and one at a time, the last batch too, and never for its detail', async () => {
    const summary = { id: G, name: 'g', avatar: null, ownerId: null, ownerUsername: null, retentionDays: 365, activeKeyVersion: 1, memberCount: 2, unreadCount: 4, isOwner: false, lastMessageAt: null, updatedAt: null };
    useGroupChatStore.setState({ groups: [summary], activeGroupId: G, groupDetailsById: { [G]: { ...summary, members: [] } }, groupKeysById: { [G]: [key(1)] } });
    replies.set('GET /api/group-chats', () => [summary]);
    const count = (call: string) => calls.filter((c) => c === call).length;
    const asked = () => [count('GET /api/group-chats'), count(`POST /api/group-chats/${G}/mark-read`)];
    let answer = () => {};
    requests.held = new Promise<void>((resolve) => (answer = resolve));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      for (let i = 1; i <= 3; i++) await useGroupChatStore.getState().handleIncomingMessages([{ ...(await message(`m${i}`, `text ${i}`, 1)), createdAt: 1000 + i }]);
      expect(asked()).toEqual([1, 1]);
      // the second's interval ends while the first requests are still unanswered: they go after them
      vi.advanceTimersByTime(1_000);
      await Promise.resolve();
      expect(asked()).toEqual([1, 1]);
      requests.held = null;
      answer();
      // the batches that came meanwhile: one more of each, so the last batch is marked read too
      await vi.waitFor(() => expect(asked()).toEqual([2, 2]));
      vi.advanceTimersByTime(5_000);
      await Promise.resolve();
      expect([...asked(), count(`GET /api/group-chats/${G}`)]).toEqual([2, 2, 0]);
    } finally {
      vi.useRealTimers();
    }
    expect(useGroupChatStore.getState().messagesByGroupId[G].map((m) => m.text)).toEqual(['text 1', 'text 2', 'text 3']);
  });

  it('a waiting read mark goes when another group is opened, not later', async () => {
    const summary = { id: G, name: 'g', avatar: null, ownerId: null, ownerUsername: null, retentionDays: 365, activeKeyVersion: 1, memberCount: 2, unreadCount: 0, isOwner: false, lastMessageAt: null, updatedAt: null };
    useGroupChatStore.setState({ groups: [summary], activeGroupId: G, groupDetailsById: { [G]: { ...summary, members: [] } }, groupKeysById: { [G]: [key(1)] } });
    replies.set('GET /api/group-chats', () => [summary]);
    const marks = () => calls.filter((c) => c === `POST /api/group-chats/${G}/mark-read`).length;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      for (let i = 1; i <= 2; i++) await useGroupChatStore.getState().handleIncomingMessages([{ ...(await message(`m${i}`, `text ${i}`, 1)), createdAt: 1000 + i }]);
      await vi.waitFor(() => expect(marks()).toBe(1));
      void useGroupChatStore.getState().selectGroup(null);
      await vi.waitFor(() => expect(marks()).toBe(2));
      vi.advanceTimersByTime(5_000);
      await Promise.resolve();
      expect(marks()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('member order', () => {
  it('puts the owner first, then online before offline, then by name', () => {
    const m = (id: string, status: string | null, isOwner = false, displayName: string | null = null) => ({ id, username: id, displayName, avatar: null, isOwner, status });
    const { online, offline } = orderMembers([m('zed', 'online'), m('amy', null), m('owner', null, true), m('bea', 'invisible'), m('cat', 'idle', false, 'Abby')]);
    expect(online.map((x) => x.id)).toEqual(['cat', 'zed']);
    expect(offline.map((x) => x.id)).toEqual(['owner', 'amy', 'bea']);
  });
});
