import { playVoiceSound } from '../voice/store';
import { mediaStore } from './links';
import { alertUser, CALL_TEXTS, type CallKit, type CallStore } from './model';

// The camera and the screen share of a call; a share stops the camera and its
// end brings the camera back.

let screenStream: MediaStream | null = null;
let cameraOnBeforeShare = false;
let userStoppedShare = false;

/** Stops the screen share's tracks (the call ended or its media was released). */
export function releaseScreen(): void {
  for (const t of screenStream?.getTracks() ?? []) t.stop();
  screenStream = null;
}

/** Forgets the camera kept for after a share and who stopped it (the call ended). */
export function forgetShareFlags(): void {
  cameraOnBeforeShare = false;
  userStoppedShare = false;
}

/** The store's camera and screen actions. */
export function videoActions(kit: CallKit): Pick<CallStore, 'startVideo' | 'toggleVideo' | 'startScreenShare' | 'toggleScreenShare'> {
  const { set, get, updateOwnEntry, broadcastCallState } = kit;
  const stopShareLocally = async () => {
    const media = await mediaStore();
    await media.getState().stopScreenShare().catch(() => {});
    for (const t of screenStream?.getTracks() ?? []) t.stop();
    screenStream = null;
    const restoreCamera = cameraOnBeforeShare;
    cameraOnBeforeShare = false;
    set({ isSharingScreen: false });
    if (restoreCamera) {
      try {
        await media.getState().startCamera();
        set({ isVideoEnabled: true });
      } catch {
        // the camera stays off
      }
    }
    updateOwnEntry({ sharingScreen: false, videoEnabled: get().isVideoEnabled });
    broadcastCallState({ sharingScreen: false, videoEnabled: get().isVideoEnabled });
  };

  return {
    startVideo: async (deviceId) => {
      try {
        const media = await mediaStore();
        await media.getState().startCamera(deviceId);
        set({ isVideoEnabled: true });
        updateOwnEntry({ videoEnabled: true });
        broadcastCallState({ videoEnabled: true });
      } catch (error) {
        console.warn('[Call] Camera failed:', error);
        alertUser(CALL_TEXTS.cameraDenied);
      }
    },

    toggleVideo: async () => {
      if (!get().isVideoEnabled) return get().startVideo();
      const media = await mediaStore();
      await media.getState().stopCamera();
      set({ isVideoEnabled: false });
      updateOwnEntry({ videoEnabled: false });
      broadcastCallState({ videoEnabled: false });
    },

    startScreenShare: async (options) => {
      if (get().isSharingScreen) return;
      try {
        const { captureVoiceScreenShareStream } = await import('../media/share/shareCapture');
        const stream = await captureVoiceScreenShareStream(options ?? null, (message) => console.warn('[Call] Screen share:', message));
        const track = stream?.getVideoTracks()[0];
        if (!stream || !track) {
          for (const t of stream?.getTracks() ?? []) t.stop();
          return;
        }
        const media = await mediaStore();
        cameraOnBeforeShare = get().isVideoEnabled;
        if (cameraOnBeforeShare) await media.getState().stopCamera();
        await media.getState().startScreenShare(stream, 'vantoria');
        screenStream = stream;
        userStoppedShare = false;
        set({ isSharingScreen: true, isVideoEnabled: false });
        updateOwnEntry({ sharingScreen: true, videoEnabled: false });
        broadcastCallState({ sharingScreen: true, videoEnabled: false });
        playVoiceSound('screenshare-go-live', 'soundScreenshareGoLive');
        track.addEventListener('ended', () => {
          if (screenStream !== stream) return;
          const stoppedByUser = userStoppedShare;
          void stopShareLocally().then(() => {
            if (!stoppedByUser && (get().activeDMCall || get().activeGroupCall)) playVoiceSound('screenshare-ended', 'soundScreenshareEnded');
          });
        });
      } catch (error) {
        console.warn('[Call] Screen share failed:', error);
      }
    },

    toggleScreenShare: async () => {
      if (!get().isSharingScreen) return get().startScreenShare();
      userStoppedShare = true;
      const stream = screenStream;
      screenStream = null;
      for (const t of stream?.getTracks() ?? []) t.stop();
      await stopShareLocally();
      playVoiceSound('screenshare-stopped', 'soundScreenshareStopped');
    },
  };
}
