import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { createUIStore, initialUIFields } from './store';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => vi.unstubAllGlobals());

describe('interface store', () => {
  it('opens the panels on wide windows and the mobile navigation on narrow ones', () => {
    expect(initialUIFields(768)).toMatchObject({ sidebarOpen: true, memberListOpen: true, mobileNavOpen: false });
    expect(initialUIFields(767)).toMatchObject({ sidebarOpen: false, serverListOpen: false, mobileNavOpen: true });
  });

  it('persists only the three retracted states, in the store envelope with version 0', () => {
    const ui = createUIStore().getState;
    ui().toggleVoiceBarRetracted();
    ui().openModal('pins', { channelId: 'c1' });
    ui().toggleSidebar();
    expect(JSON.parse(storage.getItem(STORAGE_KEYS.uiPreferences)!)).toEqual({
      state: { voiceBarRetracted: true, theaterBarRetracted: false, theaterSidePanelRetracted: false },
      version: 0,
    });
  });

  it('restores the retracted states and ignores damaged values', () => {
    storage.setItem(
      STORAGE_KEYS.uiPreferences,
      JSON.stringify({ state: { theaterBarRetracted: true, voiceBarRetracted: 'yes', activeModal: 'x' }, version: 0 }),
    );
    const ui = createUIStore().getState();
    expect(ui).toMatchObject({ theaterBarRetracted: true, voiceBarRetracted: false, activeModal: null });
  });

  it('keeps at most one of modal and drawer open', () => {
    const ui = createUIStore().getState;
    ui().openDrawer('serverInfo');
    ui().openModal('confirmLogout');
    expect(ui()).toMatchObject({ activeModal: 'confirmLogout', modalData: null, activeDrawer: null });
    ui().openDrawer('serverInfo');
    expect(ui()).toMatchObject({ activeModal: null, activeDrawer: 'serverInfo' });
    ui().openModal('pins', { id: 1 });
    ui().openFullscreenView('socialProfileEditor');
    expect(ui()).toMatchObject({ activeModal: null, activeDrawer: null, activeFullscreenView: 'socialProfileEditor' });
  });
});
