import { useEffect, useState } from 'react';
import { groupColour, incomingCandidate } from '../../calls/callRules';
import { useCallStore } from '../../calls/store';
import { useDirectChatStore } from '../../dms/store';
import { useGroupChatStore } from '../../dms/groups';
import { useServerStore } from '../../realms/store';
import { playVoiceSound } from '../../voice/store';
import { Avatar } from '../people';
import { AUTH_BASE } from './media';

// The ringing cards: the outgoing one while the other side has not answered,
// the incoming one for the newest candidate, with the ring.

export const RING_PLAYS = 3;
/** Between plays when the sound slot does not say when a play ends. */
export const RING_GAP_MS = 3_000;

/** Plays of the ring per call id, kept across the card's mounts. */
const ringPlays = new Map<string, number>();

/** Rings for `callId` up to three times, one play after the other's end; stops when the call changes or one is active. */
function useRing(callId: string | null): number {
  const [, redraw] = useState(0);
  useEffect(() => {
    if (!callId) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const playOnce = () => {
      const count = ringPlays.get(callId) ?? 0;
      if (stopped || count >= RING_PLAYS) return;
      const played = playVoiceSound('dm-incoming-call', 'soundDMIncomingCall');
      if (played === false) return;
      ringPlays.set(callId, count + 1);
      redraw((n) => n + 1);
      if (played instanceof Promise) {
        played.then(playOnce, (error: unknown) => {
          if ((error as { name?: unknown })?.name !== 'AbortError') console.warn('[Call] Failed to play incoming call sound:', error);
        });
      } else timer = setTimeout(playOnce, RING_GAP_MS);
    };
    timer = setTimeout(playOnce, 0);
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [callId]);
  return callId ? (ringPlays.get(callId) ?? 0) : 0;
}

export function GroupBadge({ id, name, avatar, size }: { id: string; name: string; avatar: string | null; size: number }) {
  if (avatar) return <Avatar src={avatar} name={name} size={size} baseUrl={AUTH_BASE} />;
  return (
    <span className="inline-flex items-center justify-center rounded-full font-semibold text-white" style={{ width: size, height: size, background: groupColour(id, name), fontSize: size * 0.4 }} aria-hidden>
      {name.trim().charAt(0).toUpperCase() || '?'}
    </span>
  );
}

export function IncomingCallCard({ onHomeTab }: { onHomeTab: (tab: 'dms' | 'groupChats') => void }) {
  const dms = useCallStore((s) => s.incomingDMCalls);
  const groupsIncoming = useCallStore((s) => s.incomingGroupCalls);
  const busy = useCallStore((s) => s.activeDMCall !== null || s.activeGroupCall !== null);
  const candidate = incomingCandidate(dms, groupsIncoming);
  const groupName = useGroupChatStore((s) => (candidate?.kind === 'group' ? (s.groups.find((g) => g.id === candidate.call.groupChatId)?.name ?? null) : null));
  const groupAvatar = useGroupChatStore((s) => (candidate?.kind === 'group' ? (s.groups.find((g) => g.id === candidate.call.groupChatId)?.avatar ?? null) : null));
  const plays = useRing(candidate && !busy ? candidate.call.callId : null);
  if (!candidate || busy) return null;

  const open = () => {
    if (useServerStore.getState().activeServerUrl) useServerStore.getState().goHome();
    if (candidate.kind === 'dm') {
      const c = candidate.call;
      onHomeTab('dms');
      void useDirectChatStore.getState().openConversation(c.callerId, c.callerName, c.callerAvatar);
    } else {
      onHomeTab('groupChats');
      void useGroupChatStore.getState().selectGroup(candidate.call.groupChatId);
    }
  };
  const name = candidate.kind === 'dm' ? candidate.call.callerName : (groupName ?? 'Group Chat');
  const title = candidate.kind === 'dm' ? `Incoming call from ${name}` : `Incoming group call in ${name}`;
  return (
    <button
      type="button"
      title={title}
      onClick={open}
      data-testid="incoming-call-card"
      data-call-id={candidate.call.callId}
      data-ring-plays={plays}
      className="fixed bottom-24 right-4 z-50 flex w-72 items-center gap-3 rounded-lg bg-bg-elevated p-3 text-left shadow-lg"
    >
      {candidate.kind === 'dm' ? (
        <Avatar src={candidate.call.callerAvatar} name={name} size={44} baseUrl={AUTH_BASE} />
      ) : (
        <GroupBadge id={candidate.call.groupChatId} name={name} avatar={groupAvatar} size={44} />
      )}
      <span className="flex min-w-0 flex-col">
        <span className="truncate font-semibold">{name}</span>
        <span className="text-xs text-text-hint">{candidate.kind === 'dm' ? 'Incoming direct call' : `${candidate.call.initiatorName} is calling`}</span>
        <span className="text-xs">
          {candidate.call.mediaType === 'video' ? '📹' : '📞'} Calling...
        </span>
      </span>
    </button>
  );
}

export function OutgoingCallCard({ inView }: { inView: boolean }) {
  const call = useCallStore((s) => (s.activeDMCall?.status === 'ringing' ? s.activeDMCall : null));
  if (!call || inView) return null;
  return (
    <div className="fixed bottom-24 right-4 z-50 flex w-72 items-center gap-3 rounded-lg bg-bg-elevated p-3 shadow-lg" data-testid="outgoing-call-card">
      <span className="animate-bounce">
        <Avatar src={call.otherAvatar} name={call.otherUsername || '?'} size={44} baseUrl={AUTH_BASE} />
      </span>
      <span className="flex-1">
        <span className="block font-semibold">{call.otherUsername}</span>
        <span className="text-xs text-text-hint">Calling...</span>
      </span>
      <button type="button" className="rounded-full bg-red-600 px-3 py-1 text-white" aria-label="Cancel call" title="Cancel call" onClick={() => useCallStore.getState().endCall(call.callId)}>
        ✕
      </button>
    </div>
  );
}
