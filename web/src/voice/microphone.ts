import { swapPublishedMicrophone, type BuiltMicrophone } from '../media/localAudio';
import { useSettingsStore } from '../settings/store';
import { media, mediaActiveFor } from './links';
import { applyTransmitGate, canTransmit, useVoiceStore, voiceMicrophone } from './store';

// The voice channel's microphone after the join: a processor, the input device
// or the gate's threshold changed, or the page came back.

/** Rebuilds the microphone graph over the kept capture (gate or denoiser switched) and swaps the published track. */
export async function rebuildVoiceAudioProcessing(): Promise<void> {
  if (!useVoiceStore.getState().activeChannelId || !voiceMicrophone.holds()) return;
  const built = await voiceMicrophone.rebuild(useSettingsStore.getState());
  if (built) await swapPublishedTrack(built);
}

async function swapPublishedTrack({ track, stream }: BuiltMicrophone): Promise<void> {
  const s = useVoiceStore.getState();
  if (track) track.enabled = canTransmit(s, useSettingsStore.getState().voiceInputMode);
  useVoiceStore.setState({ localStream: stream });
  applyTransmitGate();
  if (track) await swapPublishedMicrophone(media()?.useMediaCoreStore, track, () => mediaActiveFor(s.activeChannelId));
}

/** Stores the input device; in a channel captures it, rebuilds the graph and swaps the published track. */
export async function updateVoiceInputDevice(deviceId: string | null): Promise<void> {
  useSettingsStore.getState().setVoiceInputDeviceId(deviceId);
  if (!useVoiceStore.getState().activeChannelId) return;
  let captured: MediaStream;
  try {
    captured = await navigator.mediaDevices.getUserMedia({ audio: deviceId ? { deviceId: { exact: deviceId } } : true });
  } catch {
    return;
  }
  await swapPublishedTrack(await voiceMicrophone.switchCapture(captured, useSettingsStore.getState()));
}

/** Threshold changes go straight to the running gate. */
export const updateVoiceNoiseGateThreshold = (db: number): void => voiceMicrophone.updateNoiseGateThreshold(db);

/** Resumes the graph (the page came back into view or the window gained focus). */
export const resumeVoicePipeline = (): void => voiceMicrophone.resume();
