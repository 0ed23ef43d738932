import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { safeStateStorage } from '../lib/persistStorage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import type { HomeTab } from '../components/layout/homeTabs';

// Panels, dialogs, drawers and connection banners. Only the retracted states
// of the voice bar and the theater panels outlive a reload.

export type ConnectionStatus = 'connected' | 'reconnecting' | 'disconnected';

export interface RealtimeReconnectPrompt {
  kind: 'voice' | 'theater';
  serverUrl: string;
  channelId: string;
  channelName?: string;
  userId?: string;
}

export interface UIFields {
  sidebarOpen: boolean;
  memberListOpen: boolean;
  serverListOpen: boolean;
  mobileNavOpen: boolean;
  voiceChatOpen: boolean;
  connectionStatus: ConnectionStatus;
  serverRestartPending: boolean;
  realtimeReconnectPrompt: RealtimeReconnectPrompt | null;
  sslBlockedServerUrl: string | null;
  realmTrustPromptUrl: string | null;
  activeModal: string | null;
  modalData: unknown;
  activeFullscreenView: string | null;
  activeDrawer: string | null;
  createInviteModalOpen: boolean;
  voiceBarRetracted: boolean;
  voiceStreamListCollapsed: boolean;
  voiceStreamListRestorable: boolean;
  theaterBarRetracted: boolean;
  theaterSidePanelRetracted: boolean;
  /** the home hub's tab, shown while no realm is active */
  homeTab: HomeTab;
}

export interface UIActions {
  toggleSidebar: () => void;
  toggleMemberList: () => void;
  toggleVoiceChat: () => void;
  toggleServerList: () => void;
  setMobileNavOpen: (open: boolean) => void;
  setConnectionStatus: (status: ConnectionStatus) => void;
  setServerRestartPending: (pending: boolean) => void;
  setRealtimeReconnectPrompt: (prompt: RealtimeReconnectPrompt | null) => void;
  clearRealtimeReconnectPrompt: () => void;
  setSslBlockedServerUrl: (url: string | null) => void;
  setRealmTrustPromptUrl: (url: string | null) => void;
  openModal: (id: string, data?: unknown) => void;
  closeModal: () => void;
  openFullscreenView: (id: string) => void;
  closeFullscreenView: () => void;
  openDrawer: (id: string) => void;
  closeDrawer: () => void;
  setCreateInviteModalOpen: (open: boolean) => void;
  setHomeTab: (tab: HomeTab) => void;
  toggleVoiceBarRetracted: () => void;
  setVoiceBarRetracted: (value: boolean) => void;
  setVoiceStreamListCollapsed: (value: boolean) => void;
  setVoiceStreamListRestorable: (value: boolean) => void;
  toggleTheaterBarRetracted: () => void;
  setTheaterBarRetracted: (value: boolean) => void;
  toggleTheaterSidePanelRetracted: () => void;
  setTheaterSidePanelRetracted: (value: boolean) => void;
}

export type UIState = UIFields & UIActions;

export const MOBILE_BREAKPOINT_PX = 768;

function windowWidth(): number {
  try {
    return typeof window === 'undefined' ? MOBILE_BREAKPOINT_PX : window.innerWidth;
  } catch {
    return MOBILE_BREAKPOINT_PX;
  }
}

export function initialUIFields(width: number = windowWidth()): UIFields {
  const wide = width >= MOBILE_BREAKPOINT_PX;
  return {
    sidebarOpen: wide,
    memberListOpen: wide,
    serverListOpen: wide,
    mobileNavOpen: !wide,
    voiceChatOpen: false,
    connectionStatus: 'disconnected',
    serverRestartPending: false,
    realtimeReconnectPrompt: null,
    sslBlockedServerUrl: null,
    realmTrustPromptUrl: null,
    activeModal: null,
    modalData: null,
    activeFullscreenView: null,
    activeDrawer: null,
    createInviteModalOpen: false,
    voiceBarRetracted: false,
    voiceStreamListCollapsed: false,
    voiceStreamListRestorable: false,
    theaterBarRetracted: false,
    theaterSidePanelRetracted: false,
    homeTab: 'friends',
  };
}

type PersistedUI = Pick<UIFields, 'voiceBarRetracted' | 'theaterBarRetracted' | 'theaterSidePanelRetracted'>;

export function createUIStore() {
  return create<UIState>()(
    persist(
      (set) => ({
        ...initialUIFields(),
        toggleSidebar: () => set((s) => ({ sidebarOpen: !s.sidebarOpen })),
        toggleMemberList: () => set((s) => ({ memberListOpen: !s.memberListOpen })),
        toggleVoiceChat: () => set((s) => ({ voiceChatOpen: !s.voiceChatOpen })),
        toggleServerList: () => set((s) => ({ serverListOpen: !s.serverListOpen })),
        setMobileNavOpen: (open) => set({ mobileNavOpen: open }),
        setConnectionStatus: (status) => set({ connectionStatus: status }),
        setServerRestartPending: (pending) => set({ serverRestartPending: pending }),
        setRealtimeReconnectPrompt: (prompt) => set({ realtimeReconnectPrompt: prompt }),
        clearRealtimeReconnectPrompt: () => set({ realtimeReconnectPrompt: null }),
        setSslBlockedServerUrl: (url) => set({ sslBlockedServerUrl: url }),
        setRealmTrustPromptUrl: (url) => set({ realmTrustPromptUrl: url }),
        openModal: (id, data = null) => set({ activeModal: id, modalData: data, activeDrawer: null }),
        closeModal: () => set({ activeModal: null, modalData: null }),
        openFullscreenView: (id) =>
          set({ activeFullscreenView: id, activeModal: null, modalData: null, activeDrawer: null }),
        closeFullscreenView: () => set({ activeFullscreenView: null }),
        openDrawer: (id) => set({ activeDrawer: id, activeModal: null, modalData: null }),
        closeDrawer: () => set({ activeDrawer: null }),
        setCreateInviteModalOpen: (open) => set({ createInviteModalOpen: open }),
        setHomeTab: (tab) => set({ homeTab: tab }),
        toggleVoiceBarRetracted: () => set((s) => ({ voiceBarRetracted: !s.voiceBarRetracted })),
        setVoiceBarRetracted: (value) => set({ voiceBarRetracted: value }),
        setVoiceStreamListCollapsed: (value) => set({ voiceStreamListCollapsed: value }),
        setVoiceStreamListRestorable: (value) => set({ voiceStreamListRestorable: value }),
        toggleTheaterBarRetracted: () => set((s) => ({ theaterBarRetracted: !s.theaterBarRetracted })),
        setTheaterBarRetracted: (value) => set({ theaterBarRetracted: value }),
        toggleTheaterSidePanelRetracted: () =>
          set((s) => ({ theaterSidePanelRetracted: !s.theaterSidePanelRetracted })),
        setTheaterSidePanelRetracted: (value) => set({ theaterSidePanelRetracted: value }),
      }),
      {
        name: STORAGE_KEYS.uiPreferences,
        version: 0,
        storage: createJSONStorage(() => safeStateStorage),
        partialize: (s): PersistedUI => ({
          voiceBarRetracted: s.voiceBarRetracted,
          theaterBarRetracted: s.theaterBarRetracted,
          theaterSidePanelRetracted: s.theaterSidePanelRetracted,
        }),
        // Only booleans are taken back from storage.
        merge: (persisted, current) => ({ ...current, ...pickBooleans(persisted) }),
      },
    ),
  );
}

function pickBooleans(persisted: unknown): Partial<PersistedUI> {
  const out: Partial<PersistedUI> = {};
  if (typeof persisted !== 'object' || persisted === null) return out;
  const p = persisted as Record<string, unknown>;
  for (const key of ['voiceBarRetracted', 'theaterBarRetracted', 'theaterSidePanelRetracted'] as const) {
    if (typeof p[key] === 'boolean') out[key] = p[key];
  }
  return out;
}

export const useUIStore = createUIStore();
