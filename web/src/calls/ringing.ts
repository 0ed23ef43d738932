import { IncomingPayload, read, text } from './records';
import type { CallKit, CallStore } from './model';

// A direct call ringing in: the offer, its automatic decline, and the answer.

export const AUTO_DECLINE_MS = 30_000;

const declineTimers = new Map<string, ReturnType<typeof setTimeout>>();

/** Drops the offer of `callId` and its decline timer. */
export function dropIncomingCall({ set, get }: Pick<CallKit, 'set' | 'get'>, callId: string): void {
  const timer = declineTimers.get(callId);
  if (timer) clearTimeout(timer);
  declineTimers.delete(callId);
  if (!Object.hasOwn(get().incomingDMCalls, callId)) return;
  const incomingDMCalls = { ...get().incomingDMCalls };
  delete incomingDMCalls[callId];
  set({ incomingDMCalls });
}

/** Stops every decline timer (tests). */
export function clearDeclineTimers(): void {
  for (const timer of declineTimers.values()) clearTimeout(timer);
  declineTimers.clear();
}

/** The store's ringing actions. */
export function ringingActions(kit: CallKit): Pick<CallStore, 'handleIncomingCall' | 'answerCall'> {
  const { set, get, connected, captureCallMedia, dropIncoming, broadcastCallState, ownState, joinCallMedia } = kit;
  return {
    handleIncomingCall: (payload) => {
      const p = read(IncomingPayload, payload);
      if (!p) return;
      const s = get();
      if (s.activeDMCall || s.activeGroupCall) {
        connected()?.emit('call:answer', { callId: p.callId, accept: false });
        return;
      }
      set({
        incomingDMCalls: {
          ...s.incomingDMCalls,
          [p.callId]: {
            callId: p.callId,
            conversationId: p.conversationId,
            callerId: p.callerId,
            callerName: text(p.callerName) ?? 'Unknown',
            callerAvatar: text(p.callerAvatar),
            mediaType: p.mediaType,
            privacyMode: p.privacyMode,
            receivedAt: Date.now(),
          },
        },
      });
      const previous = declineTimers.get(p.callId);
      if (previous) clearTimeout(previous);
      declineTimers.set(
        p.callId,
        setTimeout(() => {
          declineTimers.delete(p.callId);
          if (Object.hasOwn(get().incomingDMCalls, p.callId)) void get().answerCall(p.callId, false);
        }, AUTO_DECLINE_MS),
      );
    },

    answerCall: async (callId, accept) => {
      const socket = connected();
      if (!socket || !Object.hasOwn(get().incomingDMCalls, callId)) return;
      const call = get().incomingDMCalls[callId];
      if (!accept) {
        socket.emit('call:answer', { callId, accept: false });
        dropIncoming(callId);
        return;
      }
      if (!(await captureCallMedia(call.mediaType))) {
        connected()?.emit('call:answer', { callId, accept: false });
        dropIncoming(callId);
        return;
      }
      socket.emit('call:answer', { callId, accept: true });
      dropIncoming(callId);
      set({
        activeDMCall: {
          callId,
          conversationId: call.conversationId,
          otherUserId: call.callerId,
          otherUsername: call.callerName,
          otherAvatar: call.callerAvatar,
          mediaType: call.mediaType,
          privacyMode: call.privacyMode,
          status: 'active',
          startedAt: Date.now(),
          isInitiator: false,
          otherMuted: false,
          otherDeafened: false,
          otherVideoEnabled: call.mediaType === 'video',
          otherSharingScreen: false,
        },
      });
      broadcastCallState(ownState());
      await joinCallMedia(callId, 'dm', call.mediaType);
    },
  };
}
