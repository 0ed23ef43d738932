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

// The push-to-talk key talks into a running call before a voice channel: the
// calls feature answers whether a call runs and takes the key's press and
// release. A release always reaches both, so no microphone stays open when a
// call starts or ends while the key is held.
export const callPushToTalkSlot = createHookSlots<{ inCall: () => boolean; pushToTalk: (pressed: boolean) => void }>({ inCall: () => false, pushToTalk: () => {} });

/** The push-to-talk key: a press talks into the call when one runs, else into the voice channel; a release lets go of both. */
export function pushToTalkKey(pressed: boolean, voice: { press: () => void; release: () => void }): void {
  const call = callPushToTalkSlot.current();
  if (pressed) {
    if (call.inCall()) call.pushToTalk(true);
    else voice.press();
    return;
  }
  call.pushToTalk(false);
  voice.release();
}
