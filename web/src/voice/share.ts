import type { StoreApi } from 'zustand';
import { hasChannelPermission, PERMISSIONS } from '../permissions';
import { EV } from '../realtime/events';
import { useAuthStore } from '../auth/store';
import { useChannelStore } from '../channels/store';
import { useSettingsStore } from '../settings/store';
import { media, mediaActiveFor, socketFor } from './links';
import { voiceSound } from './sounds';
import { shareErrorText, VOICE_TEXTS } from './texts';
import type { VoiceState } from './fields';

// The screen share of the voice channel: a native capture when the shell has
// one for the request, else the browser's, published on the channel's media
// session and announced on the realm as live.

type SetVoice = StoreApi<VoiceState>['setState'];
type GetVoice = StoreApi<VoiceState>['getState'];

/** Set while the share's own tracks are being stopped: their "ended" is not a stop of its own. */
let shareTracksStopping = false;

/** Stops the share's tracks (and, first, what `alsoMedia` stops) without their "ended" counting as a stop of the share. */
export function stopShareTracksQuietly(stream: MediaStream | null, alsoMedia: () => void = () => {}): void {
  shareTracksStopping = true;
  try {
    alsoMedia();
    for (const t of stream?.getTracks() ?? []) t.stop();
  } finally {
    shareTracksStopping = false;
  }
}

/** The store's share actions; `setLastEvent` is the store's event line. */
export function shareActions(set: SetVoice, get: GetVoice, setLastEvent: (event: string) => void): Pick<VoiceState, 'startShare' | 'stopShare' | 'restartShare'> {
  return {
    startShare: async (request) => {
      const s = get();
      const channelId = s.activeChannelId;
      if (!channelId) {
        set({ error: VOICE_TEXTS.shareNeedsVoice });
        return;
      }
      const channel = useChannelStore.getState().channels.find((c) => c.id === channelId) ?? null;
      const user = useAuthStore.getState().user as { permissions?: unknown } | null;
      const may = (mask: bigint) => hasChannelPermission(user?.permissions, channel?.effective_permissions, mask);
      if (channel && !may(PERMISSIONS.SCREENSHARE) && !may(PERMISSIONS.CAMERA)) {
        set({ error: VOICE_TEXTS.shareNoPermission });
        return;
      }
      // without the channel's media session nothing could be published: capture nothing, announce nothing
      if (!mediaActiveFor(channelId)) {
        set({ error: VOICE_TEXTS.mediaUnavailable });
        setLastEvent('screenshare:error media-unavailable');
        return;
      }
      const core = media()!.useMediaCoreStore.getState();
      const switching = s.isSharing;
      const socket = socketFor(s.voiceServerUrl);
      const announce = () => {
        if (switching) return;
        socket?.emit(EV.voiceLiveState, { channelId, live: true });
        voiceSound('screenshare-go-live');
      };

      const wantsNative = request?.kind === 'device' ? Boolean(request.deviceId) : request?.kind !== 'browser' && Boolean(request?.sourceId);
      if (wantsNative) {
        const native =
          request?.kind === 'device'
            ? await core.startNativeDeviceShare({
                deviceId: request.deviceId!,
                deviceLabel: request.deviceLabel,
                devicePath: request.devicePath,
                audioDeviceId: request.audioDeviceId,
                audioDeviceLabel: request.audioDeviceLabel,
              })
            : await core.startNativeScreenShare({ sourceId: request!.sourceId!, captureMode: useSettingsStore.getState().screenShareDesktopCaptureMode });
        if (native) {
          stopShareTracksQuietly(get().screenStream);
          set({ isSharing: true, screenStream: null, lastShareOpts: request ?? null, error: null });
          const device = request?.kind === 'device' ? '-device' : '';
          setLastEvent(`screenshare:${switching ? 'switch' : 'start'} native-whip${device}`);
          announce();
          return;
        }
      }

      let stream: MediaStream | null = null;
      try {
        const { captureVoiceScreenShareStream } = await import('../media/share/shareCapture');
        stream = await captureVoiceScreenShareStream(request, (error) => set({ error }));
        if (!stream) return;
        if (get().activeChannelId !== channelId || !mediaActiveFor(channelId)) {
          stopShareTracksQuietly(stream);
          return;
        }
        const captured = stream;
        captured.getVideoTracks()[0]?.addEventListener('ended', () => {
          if (shareTracksStopping || get().screenStream !== captured) return;
          void get().stopShare('ended');
        });
        const previous = get().screenStream;
        shareTracksStopping = true;
        try {
          await core.startScreenShare(captured);
        } finally {
          shareTracksStopping = false;
        }
        if (switching && previous && previous !== captured) stopShareTracksQuietly(previous);
        // ended while it was being published (the browser's "Stop sharing"): not a share that runs
        if (captured.getVideoTracks()[0]?.readyState === 'ended') {
          await core.stopScreenShare();
          set({ isSharing: false, screenStream: null });
          setLastEvent('screenshare:ended before live');
          return;
        }
        set({ isSharing: true, screenStream: captured, lastShareOpts: request ?? null, error: null });
        setLastEvent(`screenshare:${switching ? 'switch' : 'start'} livekit`);
        announce();
      } catch (error) {
        stopShareTracksQuietly(stream);
        const { name, text: message } = shareErrorText(error);
        set({ error: message });
        setLastEvent(`screenshare:error ${name}`);
      }
    },

    stopShare: async (reason = 'manual') => {
      const s = get();
      if (!s.isSharing) return;
      const channelId = s.activeChannelId;
      const active = mediaActiveFor(channelId);
      shareTracksStopping = true;
      try {
        if (active) await media()!.useMediaCoreStore.getState().stopScreenShare();
        for (const t of s.screenStream?.getTracks() ?? []) t.stop();
      } finally {
        shareTracksStopping = false;
      }
      if (channelId) socketFor(s.voiceServerUrl)?.emit(EV.voiceLiveState, { channelId, live: false });
      set({ isSharing: false, screenStream: null });
      setLastEvent(active ? 'screenshare:stop livekit' : 'screenshare:stop');
      voiceSound(reason === 'ended' ? 'screenshare-ended' : 'screenshare-stopped');
    },

    restartShare: async () => {
      const s = get();
      if (!s.isSharing) return;
      const request = s.lastShareOpts;
      const channelId = s.activeChannelId;
      shareTracksStopping = true;
      try {
        if (mediaActiveFor(channelId)) await media()!.useMediaCoreStore.getState().stopScreenShare();
        for (const t of s.screenStream?.getTracks() ?? []) t.stop();
      } finally {
        shareTracksStopping = false;
      }
      if (channelId) socketFor(s.voiceServerUrl)?.emit(EV.voiceLiveState, { channelId, live: false });
      set({ isSharing: false, screenStream: null });
      setLastEvent('screenshare:restart');
      await get().startShare(request);
    },
  };
}
