import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSettingsStore } from '../settings/store';
import { detectorStatusText, INITIAL_DETECTOR_STATE, readDetectorState, startDetectorLink, useGameActivityDetectorStore } from './detector';

describe('detector state', () => {
  it('reads missing or wrong fields as their defaults', () => {
    expect(readDetectorState({}, 5)).toEqual({ supported: false, enabled: false, status: 'unsupported', activity: null, lastError: null, updatedAt: 5 });
    expect(readDetectorState(null, 5).status).toBe('unsupported');
    const active = readDetectorState({ supported: true, enabled: true, status: 'active', activity: { activityType: 'Playing', activityText: 'Chess', processId: 'x' }, updatedAt: 9 }, 5);
    expect(active).toMatchObject({ supported: true, enabled: true, status: 'active', updatedAt: 9 });
    expect(active.activity).toEqual({ activityType: 'Playing', activityText: 'Chess', activityStartedAt: null, processName: null, processId: null });
  });

  it.each([
    [{ status: 'active', activity: { activityText: 'Chess' } }, 'Playing Chess'],
    [{ status: 'unsupported' }, 'Unsupported on this platform'],
    [{ status: 'disabled' }, 'disabled'],
    [{ status: 'active' }, 'active'],
  ])('status line of %j', (raw, text) => expect(detectorStatusText(readDetectorState(raw))).toBe(text));
});

describe('detector link', () => {
  const calls: Array<[string, unknown[]]> = [];
  let listener: ((p: unknown) => void) | null = null;
  beforeEach(() => {
    calls.length = 0;
    useGameActivityDetectorStore.setState({ detectorState: INITIAL_DETECTOR_STATE });
    const api = {
      getGameActivityState: async () => (calls.push(['getGameActivityState', []]), { status: 'unsupported', updatedAt: 1 }),
      setGameActivityEnabled: async (on: boolean) => (calls.push(['setGameActivityEnabled', [on]]), { enabled: on, status: on ? 'unsupported' : 'disabled', updatedAt: 2 }),
      onGameActivityState: (fn: (p: unknown) => void) => {
        listener = fn;
        return () => (listener = null);
      },
    };
    vi.stubGlobal('electron', api);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('hands the setting over at start and at each change, and follows the event until stopped', async () => {
    useSettingsStore.getState().setGameActivityEnabled(false);
    const stop = startDetectorLink();
    await vi.waitFor(() => expect(calls.map((c) => c[0])).toEqual(['getGameActivityState', 'setGameActivityEnabled']));
    useSettingsStore.getState().setGameActivityEnabled(true);
    useSettingsStore.getState().setObsOverlayShowNames(false);
    await vi.waitFor(() => expect(calls.at(-1)).toEqual(['setGameActivityEnabled', [true]]));
    expect(calls).toHaveLength(3);
    listener!({ status: 'active', activity: { activityType: 'Playing', activityText: 'Chess' }, updatedAt: 3 });
    expect(detectorStatusText(useGameActivityDetectorStore.getState().detectorState)).toBe('Playing Chess');
    stop();
    expect(listener).toBeNull();
    useSettingsStore.getState().setGameActivityEnabled(false);
    await Promise.resolve();
    expect(calls).toHaveLength(3);
  });
});
