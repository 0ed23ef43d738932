import type { Socket } from 'socket.io-client';
import { authApi } from '../api';
import { AUTH_BASE } from '../api/config';
import { loadMediaSession } from '../media/load';
import { socketRegistry } from '../realtime/socketRegistry';
import { useSettingsStore } from '../settings/store';
import { callActive, callTransmits, useCallStore } from './store';
import { readActiveCalls } from './records';

// The recovery of a call still active on the server (after a reload or a
// reconnect of the central socket): the call wiring runs it on every connect.

export const RECOVERY_SPACING_MS = 1_500;

/**
 * The recovery check: at most one at a time and once per 1,500 ms, only
 * without an active call. Joins the first active group call, else resumes the
 * first active direct call (and its media: the server still holds the call).
 */
export function createCallRecovery(get: (path: string) => Promise<unknown> = async (path) => (await authApi.get(path)).data, now: () => number = Date.now) {
  let running = false;
  let lastAt = -Infinity;
  return async function recover(): Promise<void> {
    if (running || callActive() || now() - lastAt < RECOVERY_SPACING_MS) return;
    running = true;
    lastAt = now();
    try {
      const calls = readActiveCalls(await get('/api/calls/active'));
      if (callActive()) return;
      const group = calls.find((c) => c.callType === 'group');
      if (group && group.callType === 'group') {
        await useCallStore.getState().joinGroupCall({
          callId: group.callId,
          groupChatId: group.groupChatId,
          groupName: group.groupName ? String(group.groupName) : 'Group Chat',
          groupAvatar: group.groupAvatar ? String(group.groupAvatar) : null,
          mediaType: group.mediaType === 'video' ? 'video' : 'audio',
        });
        return;
      }
      const dm = calls.find((c) => c.callType === 'dm');
      if (dm && dm.callType === 'dm') {
        const other = dm.otherUser;
        const target = {
          callId: dm.callId,
          conversationId: dm.conversationId,
          otherUserId: other.userId,
          otherUsername: String(other.displayName || other.username || 'Unknown'),
          otherAvatar: other.avatar ? String(other.avatar) : null,
          mediaType: dm.mediaType === 'video' ? ('video' as const) : ('audio' as const),
        };
        await useCallStore.getState().resumeDMCall(target);
        if (useCallStore.getState().activeDMCall?.callId === target.callId) await joinRecoveredMedia(target.callId, target.mediaType);
      }
    } catch (error) {
      console.warn('[Call Socket] Failed to recover active call state:', error);
    } finally {
      running = false;
    }
  };
}

async function joinRecoveredMedia(callId: string, mediaType: 'audio' | 'video'): Promise<void> {
  const socket = socketRegistry.get(AUTH_BASE) as unknown as Socket | null;
  if (!socket?.connected) return;
  const s = useCallStore.getState();
  const ok = await (await loadMediaSession()).useMediaCoreStore.getState().joinCall({
    socket,
    callId,
    callType: 'dm',
    mediaType,
    muted: !callTransmits(s, useSettingsStore.getState().voiceInputMode),
    microphoneTrack: s.localStream?.getAudioTracks()[0] ?? null,
    microphoneTrackLabel: 'vantoria:call:processed-mic',
  });
  if (!ok && useCallStore.getState().activeDMCall?.callId === callId) useCallStore.setState({ notice: 'LiveKit media is unavailable for this call.' });
}
