import { useState } from 'react';
import { useCallStore } from '../../calls/store';
import { useAuthStore } from '../../auth/store';
import { voiceHooks } from '../../voice/store';
import { callButton } from '../../calls/callButton';
import { Modal } from '../ui';
import { CallControlBar } from './CallControlBar';
import { CallStatusPanel } from './CallStatusPanel';
import { CallTile } from './CallTile';
import { streamOf, useMediaCore, useRemoteTracks } from './media';

// A direct conversation's part of calls: the header's call button with the
// privacy choice, the bar of an incoming call from this user, and the call
// itself while it is with this user.

export interface CallPeer {
  conversationId: string;
  otherUserId: string;
  otherName: string;
  otherAvatar: string | null;
  otherStatus: string | null | undefined;
}

function PrivacyDialog({ open, onClose, onPick }: { open: boolean; onClose: () => void; onPick: (privacy: boolean) => void }) {
  return (
    <Modal open={open} onClose={onClose} title="Choose Call Privacy Mode">
      <div className="flex flex-col gap-2">
        <button type="button" className="rounded border border-border p-3 text-left hover:bg-bg-hover" onClick={() => onPick(true)}>
          <span className="font-semibold">Privacy Mode</span> <span className="text-xs text-green-500">(Recommended)</span>
          <span className="block text-xs text-text-hint">Uses central relay to hide your IP address. Slightly higher latency but more private.</span>
        </button>
        <button type="button" className="rounded border border-border p-3 text-left hover:bg-bg-hover" onClick={() => onPick(false)}>
          <span className="font-semibold">P2P Mode</span>
          <span className="block text-xs text-text-hint">Direct peer-to-peer connection. Lower latency but may expose your IP address to the other user.</span>
        </button>
        <button type="button" className="self-end rounded px-3 py-1 hover:bg-bg-hover" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}

/** The header's "Start audio call" button, by the conversation's call rules. */
export function ConversationCallButton({ peer }: { peer: CallPeer }) {
  const callWithUser = useCallStore((s) => s.activeDMCall?.otherUserId === peer.otherUserId);
  const lastEndedWithUser = useCallStore((s) => s.lastEndedDMCall?.otherUserId === peer.otherUserId);
  const [choosing, setChoosing] = useState(false);
  if (useAuthStore.getState().user?.accountType !== 'central') return null;
  const blocked = voiceHooks.current().isBlocked(peer.otherUserId);
  const rule = callButton({ otherStatus: peer.otherStatus, callWithUser, blocked, lastEndedWithUser });
  if (rule.kind === 'hidden') return null;
  const press = () => {
    if (rule.kind === 'rejoin') useCallStore.getState().rejoinCall();
    else if (rule.kind === 'choose-mode') setChoosing(true);
  };
  const start = (privacy: boolean) => {
    setChoosing(false);
    void useCallStore.getState().initiateCall(peer.conversationId, peer.otherUserId, peer.otherName, peer.otherAvatar, 'audio', privacy);
  };
  return (
    <>
      <button type="button" aria-label="Start audio call" title={rule.kind === 'disabled' ? rule.title : 'Start audio call'} disabled={rule.kind === 'disabled'} onClick={press}>
        📞
      </button>
      <PrivacyDialog open={choosing} onClose={() => setChoosing(false)} onPick={start} />
    </>
  );
}

/** The other side's state marks in the header during a call with this user. */
export function RemoteCallMarks({ otherUserId }: { otherUserId: string }) {
  const call = useCallStore((s) => (s.activeDMCall?.otherUserId === otherUserId ? s.activeDMCall : null));
  if (!call) return null;
  return (
    <span className="flex gap-1 text-xs" data-testid="remote-call-marks">
      {call.otherMuted && <span title="Remote muted">🔇</span>}
      {call.otherDeafened && <span title="Remote deafened">🎧</span>}
      {call.otherVideoEnabled && <span title="Remote camera enabled">📷</span>}
      {call.otherSharingScreen && <span title="Remote sharing screen">🖥</span>}
    </span>
  );
}

/** The bar of an incoming call from this user, and the call with this user while it lasts. */
export function ConversationCall({ peer }: { peer: CallPeer }) {
  const incoming = useCallStore((s) => Object.values(s.incomingDMCalls).find((c) => c.callerId === peer.otherUserId) ?? null);
  const inCall = useCallStore((s) => s.activeDMCall?.otherUserId === peer.otherUserId);
  return (
    <>
      {incoming && !inCall && (
        <div className="flex flex-wrap items-center gap-2 bg-bg-sidebar px-4 py-2 text-sm" data-testid="incoming-call-bar">
          <span className="font-semibold">
            Incoming {incoming.mediaType} call from {incoming.callerName}
          </span>
          <span className="text-xs text-text-hint">{incoming.mediaType === 'video' ? 'Video call' : 'Voice call'}</span>
          <span className="flex-1" />
          <button type="button" className="rounded bg-red-600 px-3 py-1 text-white" onClick={() => void useCallStore.getState().answerCall(incoming.callId, false)}>
            Decline
          </button>
          <button type="button" className="rounded bg-green-700 px-3 py-1 text-white" onClick={() => void useCallStore.getState().answerCall(incoming.callId, true)}>
            Accept
          </button>
          <p className="w-full text-xs text-text-hint">
            {incoming.privacyMode ? 'The call is using Privacy Mode. This call uses relays and may fail to connect.' : 'The call is Peer 2 Peer. This may expose your IP if you do not trust them.'}
          </p>
        </div>
      )}
      {inCall && <DirectCallPanel />}
    </>
  );
}

/** The active direct call: the two tiles and the controls (the media session loads with it). */
function DirectCallPanel() {
  const call = useCallStore((s) => s.activeDMCall);
  const notice = useCallStore((s) => s.notice);
  const muted = useCallStore((s) => s.isMuted);
  const deafened = useCallStore((s) => s.isDeafened);
  const video = useCallStore((s) => s.isVideoEnabled);
  const sharing = useCallStore((s) => s.isSharingScreen);
  const speaking = useCallStore((s) => s.callSpeakingByUser);
  const me = useAuthStore((s) => s.user);
  const tracks = useRemoteTracks();
  const ownCamera = useMediaCore((s) => s.localCameraStream, null);
  const ownShare = useMediaCore((s) => s.localScreenShareStream, null);
  const myId = me ? String(me.id) : '';
  if (!call) return null;
  return (
    <section className="flex flex-col gap-2 border-b border-border bg-bg-chat p-3" data-testid="direct-call" data-status={call.status}>
      {call.status === 'ringing' ? <p className="text-center text-sm text-text-hint">Calling...</p> : <CallStatusPanel />}
      {notice && (
        <p className="rounded bg-yellow-900/40 px-2 py-1 text-sm" role="status" data-testid="call-notice">
          {notice}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <CallTile
          userId={myId}
          name={me?.username ?? 'You'}
          avatar={null}
          self
          host={call.isInitiator}
          muted={muted}
          deafened={deafened}
          videoOn={video}
          sharing={sharing}
          speaking={speaking[myId] === true}
          stream={sharing ? ownShare : video ? ownCamera : null}
        />
        <CallTile
          userId={call.otherUserId}
          name={call.otherUsername}
          avatar={call.otherAvatar}
          self={false}
          host={!call.isInitiator}
          muted={call.otherMuted}
          deafened={call.otherDeafened}
          videoOn={call.otherVideoEnabled}
          sharing={call.otherSharingScreen}
          speaking={speaking[call.otherUserId] === true}
          stream={call.otherSharingScreen ? streamOf(tracks, call.otherUserId, 'screen_share') : call.otherVideoEnabled ? streamOf(tracks, call.otherUserId, 'camera') : null}
        />
      </div>
      <CallControlBar variant="floating" context="dm" onLeave={() => useCallStore.getState().endCall(call.callId)} />
    </section>
  );
}
