import { createHookSlots } from '../lib/hookSlots';

// While a direct or group call runs, the voice bar's mute, deafen and camera
// act on the call. The calls feature fills this slot with a React hook that
// answers the call's controls (null when no call runs); install it before the
// layout renders.

export interface CallControls {
  muted: boolean;
  deafened: boolean;
  videoEnabled: boolean;
  toggleMute: () => void;
  toggleDeafen: () => void;
  toggleVideo: () => void;
}

export const voiceBarCallSlot = createHookSlots<{ useActiveCall: () => CallControls | null }>({ useActiveCall: () => null });
