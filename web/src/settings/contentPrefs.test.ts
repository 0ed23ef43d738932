import { afterEach, describe, expect, it, vi } from 'vitest';
import { CONTENT_PREFS_PATH, contentPrefsHooks, setContentPrefsSource, useContentPrefsStore, type ContentPrefsSource } from './contentPrefs';

function source(over: Partial<ContentPrefsSource>): ContentPrefsSource {
  return {
    realmAddress: () => null,
    hasRealmSession: () => false,
    hasCentralAccount: () => false,
    getFromRealm: vi.fn().mockResolvedValue({}),
    getFromCentral: vi.fn().mockResolvedValue({}),
    ...over,
  };
}

const reset = () =>
  useContentPrefsStore.setState({ allowNsfw: true, nsfwLewds: true, nsfwBlood: true, nsfwGore: true, loaded: false });

afterEach(() => {
  contentPrefsHooks.reset();
  reset();
});

describe('content preferences', () => {
  it('asks the realm when a realm address is set, and stores the four fields as booleans', async () => {
    const s = source({
      realmAddress: () => 'http://realm.test',
      hasRealmSession: () => true,
      getFromRealm: vi.fn().mockResolvedValue({ allowNsfw: false, nsfwLewds: 1, nsfwBlood: 0, extra: true }),
    });
    setContentPrefsSource(s);
    await useContentPrefsStore.getState().loadPrefs();
    expect(s.getFromRealm).toHaveBeenCalledWith(CONTENT_PREFS_PATH);
    expect(s.getFromCentral).not.toHaveBeenCalled();
    const { allowNsfw, nsfwLewds, nsfwBlood, nsfwGore, loaded } = useContentPrefsStore.getState();
    expect({ allowNsfw, nsfwLewds, nsfwBlood, nsfwGore, loaded }).toEqual({
      allowNsfw: false, nsfwLewds: true, nsfwBlood: false, nsfwGore: false, loaded: true,
    });
  });

  it('asks the central server without a realm address', async () => {
    const s = source({ hasCentralAccount: () => true });
    setContentPrefsSource(s);
    await useContentPrefsStore.getState().loadPrefs();
    expect(s.getFromCentral).toHaveBeenCalledWith(CONTENT_PREFS_PATH);
  });

  it('does nothing without any session, and ignores failures', async () => {
    const idle = source({});
    setContentPrefsSource(idle);
    await useContentPrefsStore.getState().loadPrefs();
    expect(idle.getFromCentral).not.toHaveBeenCalled();

    setContentPrefsSource(source({ hasCentralAccount: () => true, getFromCentral: vi.fn().mockRejectedValue(new Error('503')) }));
    await expect(useContentPrefsStore.getState().loadPrefs()).resolves.toBeUndefined();
    expect(useContentPrefsStore.getState()).toMatchObject({ allowNsfw: true, loaded: false });
  });

  it('setPrefs merges the given fields and marks them loaded', () => {
    useContentPrefsStore.getState().setPrefs({ nsfwGore: false });
    expect(useContentPrefsStore.getState()).toMatchObject({ nsfwGore: false, allowNsfw: true, loaded: true });
  });
});
