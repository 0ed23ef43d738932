import { useAuthStore } from '../auth/store';
import { playVoiceSound } from '../voice/store';
import type { CallKit, CallParticipant, CallState, CallStore } from './model';
import { read, StatePayload, text, type MediaType } from './records';

// The people of a call: who the user is, the participant lists, and the state
// the other side reports (mute, deafen, camera, screen) with the sounds of a
// screen share that starts or stops.

/** The signed-in account's id, else the empty text. */
export const ownCallUserId = (): string => {
  const id = useAuthStore.getState().user?.id;
  return id === undefined || id === null ? '' : String(id);
};

/** The signed-in account's name as a call shows it. */
export const ownName = (): string => {
  const u = useAuthStore.getState().user as { displayName?: string | null; username?: string } | null;
  return u?.displayName || u?.username || 'You';
};

/** Merges `list` into `into` by user id; fields of the later entry win. */
export function mergeParticipants(into: CallParticipant[], list: CallParticipant[]): CallParticipant[] {
  const out = [...into];
  for (const p of list) {
    const at = out.findIndex((x) => x.userId === p.userId);
    if (at < 0) out.push(p);
    else out[at] = { ...out[at], ...p };
  }
  return out;
}

export const updateParticipant = (list: CallParticipant[], userId: string, change: Partial<CallParticipant>): CallParticipant[] =>
  list.map((p) => (p.userId === userId ? { ...p, ...change } : p));

/** The state's switches that came as booleans. */
export const boolFields = (state: CallState): CallState => {
  const out: CallState = {};
  for (const key of ['muted', 'deafened', 'videoEnabled', 'sharingScreen'] as const) if (typeof state[key] === 'boolean') out[key] = state[key];
  return out;
};

/** A participant as a join or a list names them: everything off but the camera of a video call. */
export const participantOf = (p: { userId: string; username: string | number | null; displayName: string | number | null; avatar: string | number | null }, mediaType: MediaType): CallParticipant => ({
  userId: p.userId,
  username: text(p.username) ?? text(p.displayName) ?? 'Unknown',
  displayName: text(p.displayName),
  avatar: text(p.avatar),
  muted: false,
  deafened: false,
  videoEnabled: mediaType === 'video',
  sharingScreen: false,
});

/** The last known screen-share flag of each remote participant, by "callId:userId". */
export const remoteSharing = new Map<string, boolean>();
/** Forgets the screen-share flags of a call's participants. */
export function forgetSharing(callId: string): void {
  for (const key of [...remoteSharing.keys()]) if (key.startsWith(`${callId}:`)) remoteSharing.delete(key);
}

/** The handler of another participant's reported state. */
export function remoteStateHandler({ set, get }: CallKit): Pick<CallStore, 'handleRemoteCallStateUpdate'> {
  return {
    handleRemoteCallStateUpdate: (payload) => {
      const p = read(StatePayload, payload);
      if (!p) return;
      const state = boolFields(p.state);
      let sound: 'screenshare-user-join' | 'screenshare-user-left' | null = null;
      if (typeof state.sharingScreen === 'boolean') {
        const key = `${p.callId}:${p.fromUserId}`;
        const before = remoteSharing.get(key);
        if (before === undefined) {
          if (state.sharingScreen) sound = 'screenshare-user-join';
        } else if (before !== state.sharingScreen) sound = state.sharingScreen ? 'screenshare-user-join' : 'screenshare-user-left';
        remoteSharing.set(key, state.sharingScreen);
      }
      const { activeDMCall, activeGroupCall } = get();
      if (activeDMCall && activeDMCall.callId === p.callId && activeDMCall.otherUserId === p.fromUserId) {
        set({
          activeDMCall: {
            ...activeDMCall,
            ...(state.muted !== undefined ? { otherMuted: state.muted } : {}),
            ...(state.deafened !== undefined ? { otherDeafened: state.deafened } : {}),
            ...(state.videoEnabled !== undefined ? { otherVideoEnabled: state.videoEnabled } : {}),
            ...(state.sharingScreen !== undefined ? { otherSharingScreen: state.sharingScreen } : {}),
          },
        });
      } else if (activeGroupCall && activeGroupCall.callId === p.callId) {
        set({ activeGroupCall: { ...activeGroupCall, participants: updateParticipant(activeGroupCall.participants, p.fromUserId, state) } });
      }
      if (sound === 'screenshare-user-join') playVoiceSound(sound, 'soundScreenshareUserJoin');
      else if (sound === 'screenshare-user-left') playVoiceSound(sound, 'soundScreenshareUserLeft');
    },
  };
}
