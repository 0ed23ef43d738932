import { desktopCall, hasDesktopMember } from './desktop';

// The voice debug log: media steps (scopes "media-core", "livekit", "voice")
// sent to the desktop's voice console while the console setting is on. The
// root switches the forwarding with the setting; a failing send is ignored.

export type VoiceDebugLevel = 'debug' | 'info' | 'warn' | 'error';

let forwarding = false;

export function setVoiceDebugForwarding(enabled: boolean): void {
  forwarding = enabled;
}

/** Sends the entry and answers when the send is done (at once when nothing is sent). */
export async function logVoiceDebugAwaited(scope: string, message: string, details?: unknown, level: VoiceDebugLevel = 'info'): Promise<void> {
  if (!forwarding || !hasDesktopMember('voiceDebugLog')) return;
  await desktopCall('voiceDebugLog', { at: Date.now(), level, scope, message, details });
}

export function logVoiceDebug(scope: string, message: string, details?: unknown, level: VoiceDebugLevel = 'info'): void {
  void logVoiceDebugAwaited(scope, message, details, level);
}
