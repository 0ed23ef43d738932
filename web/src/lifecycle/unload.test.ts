import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSettingsStore } from '../settings/store';
import { handleBeforeUnload, pageFlags, quitFromGuard, resetUnloadForTests, setRealtimeUnloadHooks } from './unload';

function beforeUnloadEvent() {
  return { preventDefault: vi.fn(), returnValue: undefined as unknown } as unknown as BeforeUnloadEvent & { preventDefault: ReturnType<typeof vi.fn> };
}

describe('unload with the realtime hooks', () => {
  const emitVoiceLeave = vi.fn();
  const saveRejoinRecord = vi.fn();
  const quitApp = vi.fn(async () => ({ ok: true }));

  beforeEach(() => {
    resetUnloadForTests();
    vi.stubGlobal('electron', { quitApp });
    vi.stubGlobal('window', { electron: { quitApp }, close: vi.fn() });
    useSettingsStore.setState({ minimizeToTray: false, reconnectToRealtimeChannels: true });
    setRealtimeUnloadHooks({
      voiceChannel: () => ({ serverUrl: 'http://realm.test', channelId: 'c1', channelName: 'Lobby', userId: 'u1', active: true }),
      socketConnected: () => true,
      emitVoiceLeave,
      saveRejoinRecord,
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.clearAllMocks();
  });

  it('"Stay Open" keeps the user in voice: a kept unload emits nothing and writes no rejoin record', () => {
    const event = beforeUnloadEvent();
    expect(handleBeforeUnload(event)).toBe(true);
    expect(event.preventDefault).toHaveBeenCalled();
    expect(event.returnValue).toBe('');
    expect(emitVoiceLeave).not.toHaveBeenCalled();
    expect(saveRejoinRecord).not.toHaveBeenCalled();
  });

  it('"Close App" leaves voice and records the rejoin once, then quits; the unload that follows passes', async () => {
    await quitFromGuard();
    expect(pageFlags.quitting).toBe(true);
    expect(emitVoiceLeave.mock.calls).toEqual([['http://realm.test', 'c1']]);
    expect(saveRejoinRecord.mock.calls).toEqual([
      [{ kind: 'voice', serverUrl: 'http://realm.test', channelId: 'c1', channelName: 'Lobby', userId: 'u1' }],
    ]);
    expect(quitApp).toHaveBeenCalledTimes(1);
    const event = beforeUnloadEvent();
    expect(handleBeforeUnload(event)).toBe(false);
    expect(event.preventDefault).not.toHaveBeenCalled();
    expect(emitVoiceLeave).toHaveBeenCalledTimes(1);
  });

  it('an unload that proceeds by itself (minimize to tray on) leaves voice; a failing hook stops nothing', () => {
    useSettingsStore.setState({ minimizeToTray: true });
    setRealtimeUnloadHooks({
      saveRejoinRecord: () => {
        throw new Error('storage full');
      },
    });
    expect(handleBeforeUnload(beforeUnloadEvent())).toBe(false);
    expect(emitVoiceLeave).toHaveBeenCalledTimes(1);
  });
});
