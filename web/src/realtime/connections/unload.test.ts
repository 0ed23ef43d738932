import type { Socket } from 'socket.io-client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { carryOutLeave, currentUnloadDecision, resetUnloadForTests } from '../../lifecycle/unload';
import { MemoryStorage } from '../../lib/memoryStorage.testutil';
import { useAuthStore } from '../../auth/store';
import { useSettingsStore } from '../../settings/store';
import { readRejoinRecord } from '../rejoin';
import { setRealtimeRoomHooks } from '../rooms';
import { socketRegistry } from '../socketRegistry';
import { installRealtimeUnload } from './unload';

describe('the page unload with a realm voice channel', () => {
  const emit = vi.fn();
  let undo: Array<() => void> = [];

  beforeEach(() => {
    resetUnloadForTests();
    vi.stubGlobal('localStorage', new MemoryStorage());
    useSettingsStore.setState({ minimizeToTray: true, reconnectToRealtimeChannels: true });
    useAuthStore.setState({ user: { id: 'c-1', username: 'alice', accountType: 'central', permissions: 0, serverUserId: 4 } });
    vi.spyOn(socketRegistry, 'get').mockImplementation((url) => (url === 'http://realm' ? ({ connected: true, emit } as unknown as Socket) : null));
    undo = [
      setRealtimeRoomHooks({ voiceChannel: () => ({ serverUrl: 'http://realm', channelId: 'v1', channelName: 'Lounge', pending: false }) }),
      installRealtimeUnload(),
    ];
  });
  afterEach(() => {
    for (const fn of undo.reverse()) fn();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    emit.mockReset();
  });

  it('emits "voice:leave" on that realm\'s socket and writes the rejoin record', () => {
    carryOutLeave(currentUnloadDecision({ quitting: false, softReloading: false }));
    expect(emit).toHaveBeenCalledWith('voice:leave', { channelId: 'v1' });
    expect(readRejoinRecord()).toMatchObject({ kind: 'voice', serverUrl: 'http://realm', channelId: 'v1', channelName: 'Lounge', userId: '4' });
  });

  it('writes no record with reconnection off', () => {
    useSettingsStore.setState({ reconnectToRealtimeChannels: false });
    carryOutLeave(currentUnloadDecision({ quitting: false, softReloading: false }));
    expect(emit).toHaveBeenCalledTimes(1);
    expect(readRejoinRecord()).toBeNull();
  });
});
