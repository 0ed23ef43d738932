import { useShallow } from 'zustand/react/shallow';
import { useCallStore } from '../../calls/store';
import { voiceBarCallSlot, type CallControls } from '../../voice/callControls';

// While a direct or group call runs, the voice bar's mute, deafen and camera
// act on the call.

function useActiveCall(): CallControls | null {
  const s = useCallStore(
    useShallow((st) => ({
      active: st.activeDMCall?.status === 'active' || st.activeGroupCall !== null,
      muted: st.isMuted,
      deafened: st.isDeafened,
      videoEnabled: st.isVideoEnabled,
    })),
  );
  if (!s.active) return null;
  const store = () => useCallStore.getState();
  return {
    muted: s.muted,
    deafened: s.deafened,
    videoEnabled: s.videoEnabled,
    toggleMute: () => store().toggleMute(),
    toggleDeafen: () => store().toggleDeafen(),
    toggleVideo: () => void store().toggleVideo(),
  };
}

export const installCallVoiceBar = (): (() => void) => voiceBarCallSlot.install({ useActiveCall });
