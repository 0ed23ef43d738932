import type { StoreApi } from 'zustand';
import { clampListenVolume, normaliseListenVolumes, withListenVolume } from '../audio/listenVolume';
import { authApi } from '../api';
import { useAuthStore } from '../auth/store';
import { useSettingsStore } from '../settings/store';
import type { VoiceState } from './fields';

// How loud each voice member plays: kept in settings, and for a central
// account also on the central profile (saved a moment after the last change,
// loaded once per account).

type SetVoice = StoreApi<VoiceState>['setState'];
type GetVoice = StoreApi<VoiceState>['getState'];

const isCentralAccount = () => useAuthStore.getState().user?.accountType === 'central';

let saveTimer: ReturnType<typeof setTimeout> | null = null;
let volumesLoadedFor: string | null = null;
let volumesLoading: Promise<void> | null = null;

function scheduleCentralSave(get: GetVoice): void {
  if (!isCentralAccount() || !useAuthStore.getState().isAuthenticated) return;
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    const volumes = normaliseListenVolumes(get().peerVolumeByUser);
    authApi.put('/api/profile/voice-user-volumes', { volumes }).catch((error: unknown) => console.warn('[Voice] Failed to save central voice user volumes:', error));
  }, 400);
}

/** The store's listen-volume actions; `refreshPeers` applies them to the playing members. */
export function listenVolumeActions(set: SetVoice, get: GetVoice, refreshPeers: () => void): Pick<VoiceState, 'setPeerVolume' | 'clearPeerVolumes' | 'loadCentralPeerVolumes'> {
  return {
    setPeerVolume: (userId, volume) => {
      const v = clampListenVolume(volume);
      useSettingsStore.getState().setVoiceUserVolume(userId, v);
      set((s) => ({ peerVolumeByUser: withListenVolume(s.peerVolumeByUser, userId, v) }));
      refreshPeers();
      scheduleCentralSave(get);
    },

    clearPeerVolumes: () => {
      useSettingsStore.getState().clearVoiceUserVolumes();
      set({ peerVolumeByUser: {} });
      refreshPeers();
      scheduleCentralSave(get);
    },

    loadCentralPeerVolumes: async () => {
      const auth = useAuthStore.getState();
      if (!isCentralAccount() || !auth.isAuthenticated) {
        volumesLoadedFor = null;
        return;
      }
      const userId = String(auth.user?.id ?? '');
      if (volumesLoadedFor === userId) return;
      if (volumesLoading) return volumesLoading;
      volumesLoading = (async () => {
        try {
          const { data } = await authApi.get('/api/profile/voice-user-volumes');
          const volumes = normaliseListenVolumes((data as { volumes?: unknown } | null)?.volumes);
          useSettingsStore.getState().setVoiceUserVolumes(volumes);
          set({ peerVolumeByUser: volumes });
          refreshPeers();
          volumesLoadedFor = userId;
        } catch (error) {
          console.warn('[Voice] Failed to load central voice user volumes:', error);
        } finally {
          volumesLoading = null;
        }
      })();
      return volumesLoading;
    },
  };
}
