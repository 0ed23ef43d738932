import { playVoiceSound } from '../voice/store';
import { alertUser, CALL_TEXTS, type ActiveGroupCall, type CallKit, type CallStore } from './model';
import { forgetSharing, mergeParticipants, ownCallUserId, ownName, participantOf, remoteSharing } from './participants';
import { CallIdPayload, GroupInitiatedPayload, GroupJoinedPayload, GroupParticipantPayload, GroupStartedPayload, read, readPeople, text, UserInCallPayload } from './records';

// Group calls: starting one, the ring to the group, joining, the participants
// coming and going, and the end.

type GroupActions =
  | 'initiateGroupCall'
  | 'handleGroupCallInitiated'
  | 'handleGroupCallStarted'
  | 'joinGroupCall'
  | 'handleGroupCallJoined'
  | 'handleGroupCallParticipantJoined'
  | 'handleGroupCallParticipantLeft'
  | 'handleGroupCallEnded'
  | 'handleGroupCallError';

/** The store's group-call actions. */
export function groupCallActions(kit: CallKit): Pick<CallStore, GroupActions> {
  const { set, get, connected, captureCallMedia, joinCallMedia, ownEntry, broadcastCallState, ownState, withIncomingGroup } = kit;
  return {
    initiateGroupCall: async (groupChatId, groupName, groupAvatar, mediaType) => {
      const socket = connected();
      if (!socket) {
        console.error('[GroupCall] Socket not connected');
        return;
      }
      if (get().activeDMCall || get().activeGroupCall) {
        alertUser(CALL_TEXTS.alreadyInCall);
        return;
      }
      if (!(await captureCallMedia(mediaType))) return;
      set({ pendingGroupCallMeta: { groupChatId, groupName, groupAvatar, mediaType } });
      socket.emit('gc:call:initiate', { groupChatId, mediaType });
    },

    handleGroupCallInitiated: (payload) => {
      const p = read(GroupInitiatedPayload, payload);
      if (!p) return;
      const s = get();
      const meta = s.pendingGroupCallMeta?.groupChatId === p.groupChatId ? s.pendingGroupCallMeta : null;
      const existing = s.activeGroupCall?.callId === p.callId ? s.activeGroupCall : null;
      const call: ActiveGroupCall = {
        callId: p.callId,
        groupChatId: p.groupChatId,
        groupName: meta?.groupName ?? existing?.groupName ?? 'Group Chat',
        groupAvatar: meta?.groupAvatar ?? existing?.groupAvatar ?? null,
        mediaType: p.mediaType,
        status: 'active',
        startedAt: Date.now(),
        isInitiator: true,
        participants: mergeParticipants(existing?.participants ?? [], [ownEntry()]),
      };
      set({ activeGroupCall: call, pendingGroupCallMeta: null });
      withIncomingGroup(p.groupChatId, {
        callId: p.callId,
        groupChatId: p.groupChatId,
        initiatorId: ownCallUserId(),
        initiatorName: ownName(),
        mediaType: p.mediaType,
        receivedAt: Date.now(),
        shouldNotify: false,
      });
      broadcastCallState(ownState());
    },

    handleGroupCallStarted: (payload) => {
      const p = read(GroupStartedPayload, payload);
      if (!p) return;
      const g = get().activeGroupCall;
      if (p.initiatorId === ownCallUserId() || (g && (g.callId === p.callId || g.groupChatId === p.groupChatId))) return;
      withIncomingGroup(p.groupChatId, {
        callId: p.callId,
        groupChatId: p.groupChatId,
        initiatorId: p.initiatorId,
        initiatorName: text(p.initiatorName) ?? 'Someone',
        mediaType: p.mediaType,
        receivedAt: Date.now(),
        shouldNotify: true,
      });
    },

    joinGroupCall: async (target) => {
      const socket = connected();
      if (!socket) {
        console.error('[GroupCall] Socket not connected');
        return;
      }
      const { activeDMCall, activeGroupCall } = get();
      if (activeDMCall) {
        alertUser(CALL_TEXTS.alreadyInDM);
        return;
      }
      if (activeGroupCall && activeGroupCall.callId !== target.callId) {
        alertUser(CALL_TEXTS.alreadyInGroup);
        return;
      }
      if (!get().localStream && !(await captureCallMedia(target.mediaType))) return;
      const same = get().activeGroupCall?.callId === target.callId ? get().activeGroupCall : null;
      set({
        activeGroupCall: {
          callId: target.callId,
          groupChatId: target.groupChatId,
          groupName: target.groupName,
          groupAvatar: target.groupAvatar,
          mediaType: target.mediaType,
          status: 'active',
          startedAt: Date.now(),
          isInitiator: same?.isInitiator ?? false,
          participants: mergeParticipants(same?.participants ?? [], [ownEntry()]),
        },
      });
      const known = Object.hasOwn(get().incomingGroupCalls, target.groupChatId) ? get().incomingGroupCalls[target.groupChatId] : null;
      withIncomingGroup(target.groupChatId, {
        callId: target.callId,
        groupChatId: target.groupChatId,
        initiatorId: known?.initiatorId ?? ownCallUserId(),
        initiatorName: known?.initiatorName ?? 'Group Chat',
        mediaType: target.mediaType,
        receivedAt: known?.receivedAt ?? Date.now(),
        shouldNotify: false,
      });
      socket.emit('gc:call:join', { callId: target.callId });
      broadcastCallState(ownState());
    },

    handleGroupCallJoined: (payload) => {
      const p = read(GroupJoinedPayload, payload);
      const g = get().activeGroupCall;
      if (!p || !g || g.callId !== p.callId) return;
      const me = ownCallUserId();
      const people = readPeople(p.participants)
        .filter((x) => x.userId !== me)
        .map((x) => participantOf(x, g.mediaType));
      set({ activeGroupCall: { ...g, participants: mergeParticipants(g.participants, people) } });
      void joinCallMedia(g.callId, 'group', g.mediaType);
    },

    handleGroupCallParticipantJoined: (payload) => {
      const p = read(GroupParticipantPayload, payload);
      const g = get().activeGroupCall;
      if (!p || !g || g.callId !== p.callId || p.userId === ownCallUserId()) return;
      set({ activeGroupCall: { ...g, participants: mergeParticipants(g.participants, [participantOf(p, g.mediaType)]) } });
      broadcastCallState(ownState());
    },

    handleGroupCallParticipantLeft: (payload) => {
      const p = read(UserInCallPayload, payload);
      const g = get().activeGroupCall;
      if (!p || !g || g.callId !== p.callId) return;
      const key = `${p.callId}:${p.userId}`;
      const wasSharing = g.participants.find((x) => x.userId === p.userId)?.sharingScreen === true || remoteSharing.get(key) === true;
      remoteSharing.delete(key);
      set({ activeGroupCall: { ...g, participants: g.participants.filter((x) => x.userId !== p.userId) } });
      if (wasSharing) playVoiceSound('screenshare-user-left', 'soundScreenshareUserLeft');
    },

    handleGroupCallEnded: (payload) => {
      const p = read(CallIdPayload, payload);
      if (!p) return;
      forgetSharing(p.callId);
      const incomingGroupCalls = Object.fromEntries(Object.entries(get().incomingGroupCalls).filter(([, c]) => c.callId !== p.callId));
      set({ incomingGroupCalls });
      if (get().activeGroupCall?.callId === p.callId) get().cleanup();
    },

    handleGroupCallError: (payload) => {
      const error = (payload as { error?: unknown } | null)?.error;
      alertUser(`Group call error: ${typeof error === 'string' ? error : 'unknown'}`);
      if (get().activeGroupCall) get().cleanup();
    },
  };
}
