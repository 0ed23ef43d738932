import axios from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, centralToken, fakeServer, type SeenRequest } from '../api/testing/fakeHttp';
import { useAuthStore } from '../auth/store';
import { pinKey, readPins, usePinnedItemsStore, type DmPin, type PinnedItem } from './store';
import { PIN_SYNC_DELAY_MS, startPinnedDmSync } from './sync';

const channel: PinnedItem = { type: 'channel', serverUrl: 'http://r', channelId: 'general', name: 'general' };
const group: PinnedItem = { type: 'group', groupId: 'g1', name: 'Team' };
const dm = (id: string): DmPin => ({ type: 'dm', otherUserId: id, username: `user-${id}`, avatar: null });
const keys = () => usePinnedItemsStore.getState().pinnedItems.map(pinKey);
const pins = () => usePinnedItemsStore.getState();
const realAdapter = axios.defaults.adapter;

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  usePinnedItemsStore.setState({ pinnedItems: [], pendingConfirm: null, dockSide: 'bottom', locked: false, rotated: false });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  axios.defaults.adapter = realAdapter;
  useAuthStore.setState({ isAuthenticated: false, token: null, user: null });
});

describe('pinned items', () => {
  it.each([
    { name: 'the example: three server pins into [channel, dm A, group]', before: [channel, dm('A'), group], server: ['1', '2', '3'], after: ['channel:http://r:general', 'dm:1', 'dm:2', 'dm:3', 'group:g1'] },
    { name: 'no direct-chat slot: appended', before: [channel, group], server: ['1'], after: ['channel:http://r:general', 'group:g1', 'dm:1'] },
    { name: 'slots left over disappear, others keep their places', before: [dm('A'), channel, dm('B'), group, dm('C')], server: ['9'], after: ['dm:9', 'channel:http://r:general', 'group:g1'] },
    { name: 'an empty server list removes every direct-chat pin', before: [dm('A'), group], server: [], after: ['group:g1'] },
    { name: 'repeats in the server list count once', before: [dm('A')], server: ['1', '1', '2'], after: ['dm:1', 'dm:2'] },
  ])('setDmPins: $name', ({ before, server, after }) => {
    usePinnedItemsStore.setState({ pinnedItems: before });
    pins().setDmPins(server.map(dm));
    expect(keys()).toEqual(after);
  });

  it('keeps one pin per key, reorders by keys with the rest after, and toggles', () => {
    pins().addPin(channel);
    pins().addPin({ ...channel, name: 'renamed' });
    expect(keys()).toEqual(['channel:http://r:general']);
    pins().addPin(dm('A'));
    pins().addPin(group);
    pins().reorderPins(['group:g1', 'missing', 'group:g1']);
    expect(keys()).toEqual(['group:g1', 'channel:http://r:general', 'dm:A']);
    pins().togglePin(dm('A'));
    expect(pins().isPinned('dm:A')).toBe(false);
  });

  it('asks before pinning unless Shift was held, and says which way', () => {
    pins().requestTogglePin(dm('A'), false);
    expect(pins().pendingConfirm).toEqual({ item: dm('A'), action: 'pin' });
    expect(keys()).toEqual([]);
    pins().confirmPendingPin();
    expect(keys()).toEqual(['dm:A']);
    pins().requestTogglePin(dm('A'), false);
    expect(pins().pendingConfirm?.action).toBe('unpin');
    pins().cancelPendingPin();
    expect(keys()).toEqual(['dm:A']);
    pins().requestTogglePin(dm('A'), true);
    expect(keys()).toEqual([]);
    expect(pins().pendingConfirm).toBeNull();
  });

  it('reads back only pins of a known shape', () => {
    expect(readPins([dm('A'), { type: 'dm', otherUserId: '' }, { type: 'other' }, 'x', group, dm('A')]).map(pinKey)).toEqual(['dm:A', 'group:g1']);
  });
});

describe('pinned direct-chat sync', () => {
  function serve(serverPins: unknown[]) {
    const server = fakeServer((req: SeenRequest) => {
      if (req.method === 'GET') return { body: { pins: serverPins } };
      return { body: { pins: (req.body as { pins: unknown[] }).pins } };
    });
    axios.defaults.adapter = server.adapter;
    useAuthStore.setState({ isAuthenticated: true, token: centralToken(2), user: { id: 'c-1', username: 'alice', accountType: 'central', permissions: 0 } });
    return server.seen;
  }
  const puts = (seen: SeenRequest[]) => seen.filter((r) => r.method === 'PUT').map((r) => (r.body as { pins: Array<{ otherUserId: string }> }).pins.map((p) => p.otherUserId));
  const settle = () => vi.advanceTimersByTimeAsync(0);

  it('takes the server pins into the direct-chat places', async () => {
    vi.useFakeTimers();
    const seen = serve([{ otherUserId: '1', username: 'bob', avatar: null }]);
    usePinnedItemsStore.setState({ pinnedItems: [channel, dm('A'), group] });
    const stop = startPinnedDmSync();
    await settle();
    expect(keys()).toEqual(['channel:http://r:general', 'dm:1', 'group:g1']);
    await vi.advanceTimersByTimeAsync(PIN_SYNC_DELAY_MS * 2);
    expect(puts(seen)).toEqual([]);
    stop();
  });

  it('sends this device pins when the server has none, then each change once, 1,200 ms after the last', async () => {
    vi.useFakeTimers();
    const seen = serve([]);
    usePinnedItemsStore.setState({ pinnedItems: [dm('A')] });
    const stop = startPinnedDmSync();
    await settle();
    expect(puts(seen)).toEqual([['A']]);

    pins().addPin(dm('B'));
    await vi.advanceTimersByTimeAsync(PIN_SYNC_DELAY_MS - 100);
    pins().addPin(channel); // not a direct chat: restarts nothing
    pins().reorderPins(['dm:B', 'dm:A']);
    await vi.advanceTimersByTimeAsync(PIN_SYNC_DELAY_MS - 1);
    expect(puts(seen)).toEqual([['A']]);
    await vi.advanceTimersByTimeAsync(1);
    expect(puts(seen)).toEqual([['A'], ['B', 'A']]);

    // after the stop (sign-out), clearing the pins sends nothing
    stop();
    pins().clearPins();
    await vi.advanceTimersByTimeAsync(PIN_SYNC_DELAY_MS * 2);
    expect(puts(seen)).toHaveLength(2);
  });
});
