// The texts voice shows the user.

export const VOICE_TEXTS = {
  noJoinPermission: 'You do not have permission to join this voice channel.',
  noConnectPermission: 'You do not have permission to connect to this voice channel.',
  notConnected: 'Not connected to server.',
  notConnectedRetry: 'Not connected to server. Please wait and try again.',
  joinFailed: 'Failed to join voice. Please try again.',
  joinFailedShort: 'Failed to join voice.',
  mediaUnavailable: 'LiveKit media is unavailable for this voice channel.',
  noMicrophoneNotice: 'Joined without a microphone. Configure an input device to talk.',
  forcedDisconnect: 'Meow! You were disconnected because you connected on a different zib client!',
  shareNeedsVoice: 'Join voice before starting screen share.',
  shareNoPermission: 'You do not have permission to share video in this channel.',
} as const;

/** The text of a failed capture or publish, by the error's name. */
export function shareErrorText(error: unknown): { name: string; text: string } {
  const name = typeof (error as { name?: unknown })?.name === 'string' && (error as { name: string }).name ? (error as { name: string }).name : 'unknown';
  const known: Record<string, string> = {
    NotAllowedError: 'Screen share cancelled or denied.',
    NotFoundError: 'No display sources found.',
    NotReadableError: 'Screen share failed to start.',
  };
  return { name, text: Object.hasOwn(known, name) ? known[name] : `Screen share failed. (${name})` };
}
