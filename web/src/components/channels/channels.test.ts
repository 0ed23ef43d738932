import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../../lib/storageKeys';
import { setRealmPort, type RealmPort } from '../../realms/port';
import { useChannelStore, type RealmChannel } from '../../channels/store';
import { categoryDrop, channelDrop, dropIndexOver, groupChannels, listedChannels } from './dropOrder';

const REALM = 'http://127.0.0.1:4200';
const ch = (id: string, position: number, category_id: string | null = 'cat', type = 'basic'): RealmChannel => ({ id, name: id, type, category_id, position });

describe('channel drops', () => {
  const channels = [ch('one', 0), ch('two', 1), ch('three', 2), ch('loose', 3, null), ch('rules', 4, null, 'rules')];

  it('puts the third channel before the first: 3, 1, 2', () => {
    expect(channelDrop(channels, 'three', 'cat', dropIndexOver(0, true))).toEqual({ order: ['three', 'one', 'two'], changed: true });
  });

  it('corrects by one when coming from above in the same group', () => {
    expect(channelDrop(channels, 'one', 'cat', dropIndexOver(1, false))).toEqual({ order: ['two', 'one', 'three'], changed: true });
  });

  it.each([
    ['upper half of itself', dropIndexOver(1, true)],
    ['lower half of itself', dropIndexOver(1, false)],
    ['lower half of the one above', dropIndexOver(0, false)],
  ])('sends nothing for a drop on its own place (%s)', (_n, index) => {
    expect(channelDrop(channels, 'two', 'cat', index).changed).toBe(false);
  });

  it('moves a channel from another group first, then places it', () => {
    expect(channelDrop(channels, 'loose', 'cat', 3)).toEqual({ order: ['one', 'two', 'three', 'loose'], moveTo: 'cat', changed: true });
    // rules channels are not part of the uncategorised group
    expect(channelDrop(channels, 'one', null, 0).order).toEqual(['one', 'loose']);
  });

  it('lists a channel whose category does not exist without a category, and drops it there', () => {
    const listed = listedChannels([...channels, ch('lost', 5, 'gone')], [{ id: 'cat' }]);
    expect(groupChannels(listed, null).map((c) => c.id)).toEqual(['loose', 'lost']);
    expect(groupChannels(listed, 'cat').map((c) => c.id)).toEqual(['one', 'two', 'three']);
    expect(channelDrop(listed, 'lost', null, 0)).toEqual({ order: ['lost', 'loose'], changed: true });
  });

  it('gives a dropped category the target index', () => {
    expect(categoryDrop(['a', 'b', 'c'], 'c', 'a')).toEqual({ order: ['c', 'a', 'b'], changed: true });
    expect(categoryDrop(['a', 'b', 'c'], 'a', 'c')).toEqual({ order: ['b', 'c', 'a'], changed: true });
    expect(categoryDrop(['a', 'b'], 'a', 'a').changed).toBe(false);
  });
});

describe('channel store', () => {
  const emit = vi.fn();
  const patches: Array<[string, unknown]> = [];
  let list: RealmChannel[] = [];
  let failAt = -1;
  let gets = 0;
  beforeEach(() => {
    vi.stubGlobal('localStorage', new MemoryStorage());
    emit.mockReset();
    patches.length = 0;
    failAt = -1;
    gets = 0;
    list = [ch('a', 0), ch('b', 1), ch('c', 2)];
    const port: RealmPort = {
      realmUrl: () => REALM,
      get: async <T,>() => {
        gets += 1;
        return list as T;
      },
      post: async <T,>() => ({}) as T,
      patch: async <T,>(path: string, body?: unknown) => {
        if (patches.length === failAt) throw new Error('down');
        patches.push([path, body]);
        return {} as T;
      },
      del: async <T,>() => ({}) as T,
      socket: () => ({ connected: true, emit, on: vi.fn(), off: vi.fn() }),
    };
    setRealmPort(port);
    useChannelStore.getState().reset();
  });
  afterEach(() => {
    setRealmPort(null);
    vi.unstubAllGlobals();
  });

  it('follows a pushed list that removes the active channel: remembered channel, else the first', () => {
    const s = () => useChannelStore.getState();
    s().applyChannelList([ch('c', 2), ch('a', 0), ch('b', 1)]);
    expect(s().channels.map((c) => c.id)).toEqual(['a', 'b', 'c']);
    expect(s().activeChannelId).toBe('a');
    s().setActiveChannel('b');
    expect(emit).toHaveBeenLastCalledWith('channel:join', 'b');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.lastChannels)!)).toEqual({ [REALM]: 'b' });
    s().setActiveChannel('c');
    localStorage.setItem(STORAGE_KEYS.lastChannels, JSON.stringify({ [REALM]: 'b' }));
    s().applyChannelList([ch('a', 0), ch('b', 1)]);
    expect(s().activeChannelId).toBe('b');
    localStorage.setItem(STORAGE_KEYS.lastChannels, 'not json');
    s().applyChannelList([ch('a', 0)]);
    expect(s().activeChannelId).toBe('a');
    s().applyChannelList([]);
    expect(s().activeChannelId).toBeNull();
    s().applyChannelList('nope');
    expect(s().channels).toEqual([]);
  });

  it('activates a pending channel once the list holds it', () => {
    const s = () => useChannelStore.getState();
    s().setPendingActiveChannel('c');
    s().applyChannelList([ch('a', 0), ch('c', 1)]);
    expect([s().activeChannelId, s().pendingActiveChannelId]).toEqual(['c', null]);
  });

  it('reorders with one position update per id in order, then fetches; a failure stops the run', async () => {
    const s = () => useChannelStore.getState();
    await s().reorderChannels(['c', 'a', 'b']);
    expect(patches).toEqual([
      ['/api/channels/c', { position: 0 }],
      ['/api/channels/a', { position: 1 }],
      ['/api/channels/b', { position: 2 }],
    ]);
    patches.length = 0;
    failAt = 1;
    await expect(s().reorderChannels(['c', 'a', 'b'])).rejects.toThrow('down');
    expect(patches).toHaveLength(1);
    expect(s().channels.map((c) => c.id)).toEqual(['a', 'b', 'c']);
  });

  it('refreshes an empty list always and a fresh one never', async () => {
    const s = () => useChannelStore.getState();
    await s().refreshChannelsIfStale();
    await s().refreshChannelsIfStale();
    expect([gets, s().channels.length]).toEqual([1, 3]);
    list = [];
    await s().refreshChannelsIfStale(0);
    expect(gets).toBe(2);
    await s().refreshChannelsIfStale();
    await s().refreshChannelsIfStale();
    expect(gets).toBe(4);
  });
});
