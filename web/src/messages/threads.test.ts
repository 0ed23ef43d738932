import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setRealmPort, type RealmPort, type SocketLike } from '../realms/port';
import { useThreadStore, type RealmThread } from './threads';

const thread = (id: string, channel_id: string, name = `T ${id}`): RealmThread => ({
  id,
  channel_id,
  parent_message_id: null,
  name,
  created_by: '1',
  created_at: 100,
  archived: false,
  last_message_at: null,
});

function fakeRealm(replies: Partial<Record<'get' | 'post' | 'patch' | 'del', unknown>> = {}) {
  const socket = { connected: true, emit: vi.fn<(event: string, ...args: unknown[]) => unknown>(), on: vi.fn(), off: vi.fn() } satisfies SocketLike;
  const calls: Array<[string, string, unknown]> = [];
  const answer = (kind: keyof typeof replies) => async <T,>(path: string, body?: unknown) => {
    calls.push([kind, path, body]);
    const r = replies[kind];
    if (r instanceof Error) throw r;
    return r as T;
  };
  const port: RealmPort = { realmUrl: () => 'http://realm', get: answer('get'), post: answer('post'), patch: answer('patch'), del: answer('del'), socket: () => socket };
  setRealmPort(port);
  return { socket, calls };
}

const store = () => useThreadStore.getState();
const names = (channelId: string) => (store().threadsByChannel[channelId] ?? []).map((t) => t.id);

beforeEach(() => store().reset());
afterEach(() => setRealmPort(null));

describe('thread store', () => {
  it('lists what the realm sends for the channel; a reply that is not a list, or records of other channels, count as none', async () => {
    const cases: Array<[unknown, string[]]> = [
      [[thread('t1', 'c1'), thread('t2', 'c1')], ['t1', 't2']],
      [{ error: 'nope' }, []],
      [[thread('t1', 'c2'), { name: 'no id' }, thread('t3', 'c1')], ['t3']],
    ];
    for (const [reply, expected] of cases) {
      const { calls } = fakeRealm({ get: reply });
      await store().fetchThreads('c1');
      expect(calls[0]).toEqual(['get', '/api/threads', { channelId: 'c1' }]);
      expect(names('c1')).toEqual(expected);
    }
  });

  it('a new thread goes first in its channel, opens, and is joined', async () => {
    const { socket, calls } = fakeRealm({ get: [thread('t1', 'c1')], post: { ...thread('t9', 'c1', 'Thread: alice'), archived: 0 } });
    await store().fetchThreads('c1');
    const made = await store().createThread('c1', 'm5', 'Thread: alice');
    expect(calls.at(-1)).toEqual(['post', '/api/threads', { channelId: 'c1', messageId: 'm5', name: 'Thread: alice' }]);
    expect(made?.name).toBe('Thread: alice');
    expect(names('c1')).toEqual(['t9', 't1']);
    expect([store().activeThreadId, store().activeThread?.archived]).toEqual(['t9', false]);
    expect(socket.emit).toHaveBeenLastCalledWith('thread:join', 't9');
  });

  it('a rename replaces the entry and the open thread', async () => {
    fakeRealm({ patch: thread('t1', 'c1', 'New name') });
    useThreadStore.setState({ threadsByChannel: { c1: [thread('t1', 'c1'), thread('t2', 'c1')] }, activeThreadId: 't1', activeThread: thread('t1', 'c1') });
    await store().renameThread('t1', 'New name');
    expect(store().threadsByChannel.c1.map((t) => t.name)).toEqual(['New name', 'T t2']);
    expect(store().activeThread?.name).toBe('New name');
  });

  it("a deleted thread leaves its own channel's list, even while another channel's thread is open", async () => {
    fakeRealm({ del: { ok: true } });
    const open = thread('t7', 'c2');
    useThreadStore.setState({ threadsByChannel: { c1: [thread('t1', 'c1'), thread('t2', 'c1')], c2: [open] }, activeThreadId: 't7', activeThread: open });
    await store().deleteThread('t1');
    expect([names('c1'), names('c2'), store().activeThreadId]).toEqual([['t2'], ['t7'], 't7']);
    await store().deleteThread('t7');
    expect([names('c2'), store().activeThreadId, store().activeThread]).toEqual([[], null, null]);
  });

  it('a failed delete keeps the thread', async () => {
    fakeRealm({ del: new Error('500') });
    useThreadStore.setState({ threadsByChannel: { c1: [thread('t1', 'c1')] } });
    await expect(store().deleteThread('t1')).rejects.toThrow();
    expect(names('c1')).toEqual(['t1']);
  });

  it('opening a thread joins it; closing joins nothing; a snapshot brings back the lists without an open thread', () => {
    const { socket } = fakeRealm();
    store().setActiveThread(thread('t1', 'c1'));
    store().setActiveThread(null);
    expect(socket.emit.mock.calls).toEqual([['thread:join', 't1']]);
    useThreadStore.setState({ threadsByChannel: { c1: [thread('t1', 'c1')] } });
    const snap = store().getSnapshot();
    store().reset();
    store().setActiveThread(thread('t1', 'c1'));
    store().loadSnapshot({ ...snap, threadsByChannel: { ...snap.threadsByChannel, bad: 'x' } });
    expect([names('c1'), names('bad'), store().activeThreadId]).toEqual([['t1'], [], null]);
  });
});

describe('forum posts', () => {
  const body = { id: 'm9', username: 'ana', avatar: null, account_type: 'central', display_name: 'Ana' };

  it('a post is its body message then its thread, built locally and put first', async () => {
    const { calls } = fakeRealm({ post: undefined });
    const answers = [body, thread('p9', 'f')];
    setRealmPort({
      realmUrl: () => 'http://realm',
      get: async <T,>() => [] as T,
      post: async <T,>(path: string, b?: unknown) => {
        calls.push(['post', path, b]);
        return answers.shift() as T;
      },
      patch: async <T,>() => ({}) as T,
      del: async <T,>() => ({}) as T,
      socket: () => null,
    });
    useThreadStore.setState({ forumPostsByChannel: { f: [] } });
    const post = await store().createForumPost('f', 'Title', 'Body', '/uploads/c.png', []);
    expect(calls.map((c) => [c[1], c[2]])).toEqual([
      ['/api/messages/forum', { channelId: 'f', content: 'Body', attachments: [] }],
      ['/api/threads', { channelId: 'f', messageId: 'm9', name: 'Title', coverImage: '/uploads/c.png' }],
    ]);
    expect(post).toMatchObject({ id: 'p9', author_username: 'ana', author_account_type: 'central', author_display_name: 'Ana', preview_content: 'Body', reply_count: 0, cover_image: '/uploads/c.png', body_attachments: null, archived: false });
    expect(store().forumPostsByChannel.f.map((p) => p.id)).toEqual(['p9']);
  });

  it("a failed thread call deletes the body message and reports the realm's error", async () => {
    const { socket } = fakeRealm();
    let call = 0;
    const port = {
      realmUrl: () => 'http://realm',
      get: async <T,>() => [] as T,
      post: async <T,>() => {
        call += 1;
        if (call === 1) return body as T;
        throw Object.assign(new Error('500'), { response: { data: { error: 'No threads today' } } });
      },
      patch: async <T,>() => ({}) as T,
      del: async <T,>() => ({}) as T,
      socket: () => socket,
    };
    setRealmPort(port);
    await expect(store().createForumPost('f', 'T', 'B', null, [])).rejects.toThrow('No threads today');
    expect(socket.emit.mock.calls).toEqual([['message:delete', { messageId: 'm9' }]]);
  });

  it('posts of others join only a loaded forum, once; a removal leaves the others', () => {
    const raw = { ...thread('p1', 'f'), author_username: 'ana', preview_content: 'hi', reply_count: 2 };
    store().addForumPost(raw);
    expect(store().forumPostsByChannel.f).toBeUndefined();
    useThreadStore.setState({ forumPostsByChannel: { f: [] } });
    store().addForumPost(raw);
    store().addForumPost(raw);
    store().addForumPost({ ...raw, id: 'p2' });
    expect(store().forumPostsByChannel.f.map((p) => p.id)).toEqual(['p2', 'p1']);
    store().removeForumPost('f', 'p1');
    expect(store().forumPostsByChannel.f.map((p) => p.id)).toEqual(['p2']);
  });
});
