import { useEffect, useState } from 'react';
import { useCallStore } from '../../calls/store';
import { hasChannelPermission, PERMISSIONS, usePermissionView } from '../../permissions';
import { useChannelStore } from '../../channels/store';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { useTheaterStore } from '../../theater/store';
import { useVoiceStore } from '../../voice/store';
import { Avatar } from '../people';
import { GroupBadge } from './CallCards';
import { CallStatusPanel } from './CallStatusPanel';
import { AUTH_BASE, openCallPicker, openVoiceSettings } from './media';

// The bars of calls: the docked control bar shared by calls, voice and
// theater; the compact bar of a direct call; the rejoin offer.

export const REJOIN_SECONDS = 300;

const btn = 'rounded px-2 py-1 text-xs hover:bg-bg-hover';

type Kind = 'call' | 'voice' | 'theater' | 'idle';

/** One bar for whatever the user is in: an active call, then a voice channel, then a theater channel. */
export function CallDockedControlBar({ onReturn }: { onReturn?: () => void }) {
  const dm = useCallStore((s) => s.activeDMCall);
  const group = useCallStore((s) => s.activeGroupCall);
  const callMuted = useCallStore((s) => s.isMuted);
  const callDeafened = useCallStore((s) => s.isDeafened);
  const sharing = useCallStore((s) => s.isSharingScreen);
  const voiceChannel = useVoiceStore((s) => s.activeChannelId);
  const voiceMuted = useVoiceStore((s) => s.selfMuted);
  const voiceDeafened = useVoiceStore((s) => s.selfDeafened);
  const voiceHeld = useVoiceStore((s) => s.pushToTalkPressed);
  const callHeld = useCallStore((s) => s.pushToTalkPressed);
  const ptt = useSettingsStore((s) => s.voiceInputMode === 'push_to_talk');
  const theaterChannel = useTheaterStore((s) => s.activeChannelId);
  const theaterMic = useTheaterStore((s) => s.micEnabled);
  const theaterDeafened = useTheaterStore((s) => s.selfDeafened);
  const theaterCamera = useTheaterStore((s) => s.cameraEnabled);
  const theaterChannelRecord = useChannelStore((s) => (theaterChannel ? (s.channels.find((c) => c.id === theaterChannel) ?? null) : null));
  const view = usePermissionView();
  const restorable = useUIStore((s) => s.voiceStreamListRestorable);
  const kind: Kind = dm?.status === 'active' || group ? 'call' : voiceChannel ? 'voice' : theaterChannel ? 'theater' : 'idle';
  if (kind === 'idle') return null;

  const muted = kind === 'call' ? callMuted : kind === 'voice' ? voiceMuted : !theaterMic;
  const deafened = kind === 'call' ? callDeafened : kind === 'voice' ? voiceDeafened : theaterDeafened;
  const toggleMute = () => {
    if (kind === 'call') useCallStore.getState().toggleMute();
    else if (kind === 'voice') useVoiceStore.getState().toggleMute();
    else void useTheaterStore.getState().toggleMic();
  };
  const toggleDeafen = () => {
    if (kind === 'call') useCallStore.getState().toggleDeafen();
    else if (kind === 'voice') useVoiceStore.getState().toggleDeafen();
    else useTheaterStore.getState().toggleDeafen();
  };
  // push to talk holds the call's microphone in a call, the channel's in voice
  const held = kind === 'call' ? callHeld : voiceHeld;
  const holdTitle = muted || deafened ? 'Unmute and undeafen to use push to talk.' : 'Hold to talk';
  const press = () => (kind === 'call' ? useCallStore.getState().pressPushToTalk() : useVoiceStore.getState().pressPushToTalk());
  const release = () => (kind === 'call' ? useCallStore.getState().releasePushToTalk() : useVoiceStore.getState().releasePushToTalk());
  // the camera needs the channel's camera right; a channel not loaded grants nothing
  const canTheaterCamera = theaterChannelRecord !== null && hasChannelPermission(view.permissions, theaterChannelRecord.effective_permissions as Parameters<typeof hasChannelPermission>[1], PERMISSIONS.CAMERA);
  return (
    <div className="flex flex-col gap-1 rounded bg-bg-sidebar p-2" data-debug="Call Docked Control Bar" data-testid="call-docked-bar" data-kind={kind}>
      {kind === 'call' && <CallStatusPanel />}
      <div className="flex flex-wrap items-center gap-1">
        <button type="button" className={btn} aria-label={muted ? 'Unmute' : 'Mute'} onClick={toggleMute}>
          {muted ? 'Muted' : 'Mute mic'}
        </button>
        <button type="button" className={btn} aria-label={deafened ? 'Undeafen' : 'Deafen'} onClick={toggleDeafen}>
          {deafened ? 'Deafened' : 'Deafen'}
        </button>
        {(kind === 'voice' || kind === 'call') && ptt && (
          <button
            type="button"
            className={btn}
            title={holdTitle}
            disabled={muted || deafened}
            onPointerDown={(e) => {
              if (e.button !== 0) return;
              e.currentTarget.setPointerCapture?.(e.pointerId);
              press();
            }}
            onPointerUp={release}
            onPointerCancel={release}
            onLostPointerCapture={release}
          >
            {held ? 'Talking' : 'Hold to Talk'}
          </button>
        )}
        {kind === 'theater' && canTheaterCamera && (
          <button
            type="button"
            className={btn}
            aria-pressed={theaterCamera}
            title={theaterCamera ? 'Turn camera off' : 'Turn camera on'}
            aria-label={theaterCamera ? 'Turn theater camera off' : 'Turn theater camera on'}
            onClick={() => void useTheaterStore.getState().toggleCamera()}
          >
            📷
          </button>
        )}
        <button type="button" className={btn} aria-label="Voice settings" onClick={openVoiceSettings}>
          ⚙
        </button>
        {kind === 'call' && (
          <>
            <button type="button" className={btn} onClick={() => (sharing ? void useCallStore.getState().toggleScreenShare() : openCallPicker('pick'))}>
              {sharing ? 'Stop screen share' : 'Share screen'}
            </button>
            {onReturn && (
              <button type="button" className={btn} aria-label="Return to call" onClick={onReturn}>
                {dm ? <Avatar src={dm.otherAvatar} name={dm.otherUsername} size={20} baseUrl={AUTH_BASE} /> : group ? <GroupBadge id={group.groupChatId} name={group.groupName} avatar={group.groupAvatar} size={20} /> : null}
              </button>
            )}
            <button
              type="button"
              className={`${btn} text-red-500`}
              onClick={() => {
                const id = dm?.callId ?? group?.callId;
                if (id) useCallStore.getState().endCall(id);
              }}
            >
              Leave call
            </button>
          </>
        )}
        {kind === 'voice' && (
          <>
            {restorable && (
              <button type="button" className={btn} title="Show stream list" onClick={() => useUIStore.getState().setVoiceStreamListCollapsed(false)}>
                Streams
              </button>
            )}
            <button type="button" className={btn} aria-label="Call Docked Bar: Hide Voice Bar" title="Call Docked Bar: Hide Voice Bar" onClick={() => useUIStore.getState().toggleVoiceBarRetracted()}>
              ▾
            </button>
            <button type="button" className={`${btn} text-red-500`} onClick={() => useVoiceStore.getState().leaveVoice()}>
              Leave voice
            </button>
          </>
        )}
        {kind === 'theater' && (
          <button type="button" className={`${btn} text-red-500`} onClick={() => useTheaterStore.getState().leaveTheater()}>
            Leave theater
          </button>
        )}
      </div>
    </div>
  );
}

/** The compact bar of an active direct call, docked or floating `bottom` px above the bottom. */
export function DirectCallBar({ onReturn, bottom = 20 }: { onReturn: () => void; bottom?: number }) {
  const call = useCallStore((s) => (s.activeDMCall?.status === 'active' ? s.activeDMCall : null));
  const muted = useCallStore((s) => s.isMuted);
  const deafened = useCallStore((s) => s.isDeafened);
  const video = useCallStore((s) => s.isVideoEnabled);
  const sharing = useCallStore((s) => s.isSharingScreen);
  if (!call) return null;
  const s = () => useCallStore.getState();
  return (
    <div className="fixed left-1/2 z-40 flex -translate-x-1/2 items-center gap-1 rounded-full bg-bg-elevated px-3 py-1 shadow-lg" style={{ bottom }} data-testid="direct-call-bar">
      <button type="button" className={btn} onClick={onReturn}>
        Return to call · {call.otherUsername}
      </button>
      <button type="button" className={btn} onClick={() => s().toggleMute()}>
        {muted ? 'Unmute' : 'Mute'}
      </button>
      <button type="button" className={btn} onClick={() => s().toggleDeafen()}>
        {deafened ? 'Undeafen' : 'Deafen'}
      </button>
      {call.mediaType === 'video' && (
        <button type="button" className={btn} onClick={() => (video ? void s().toggleVideo() : openCallPicker('camera'))}>
          {video ? 'Turn camera off' : 'Turn camera on'}
        </button>
      )}
      <button type="button" className={btn} onClick={() => (sharing ? void s().toggleScreenShare() : openCallPicker('pick'))}>
        {sharing ? 'Stop screen share' : 'Share screen'}
      </button>
      <button type="button" className={`${btn} text-red-500`} onClick={() => s().endCall(call.callId)}>
        End Call
      </button>
    </div>
  );
}

/** "Rejoin call with {name}?" for five minutes after a direct call ended or its other side left. */
export function RejoinOffer({ className = '' }: { className?: string }) {
  const last = useCallStore((s) => s.lastEndedDMCall);
  const [now, setNow] = useState(() => Date.now());
  const endedAt = last?.endedAt ?? null;
  const left = endedAt === null ? REJOIN_SECONDS : Math.max(0, Math.min(REJOIN_SECONDS, REJOIN_SECONDS - Math.floor((now - endedAt) / 1_000)));
  useEffect(() => {
    if (endedAt === null) return;
    const timer = setInterval(() => {
      const at = Date.now();
      setNow(at);
      if (REJOIN_SECONDS - Math.floor((at - endedAt) / 1_000) <= 0) {
        clearInterval(timer);
        const current = useCallStore.getState().lastEndedDMCall;
        if (current?.endedAt === endedAt) useCallStore.getState().clearLastEndedCall();
      }
    }, 1_000);
    return () => clearInterval(timer);
  }, [endedAt]);
  if (!last) return null;
  return (
    <div className={`flex items-center gap-2 rounded-lg bg-bg-elevated px-3 py-2 text-sm shadow-lg ${className}`} data-testid="rejoin-offer">
      <span>Rejoin call with {last.otherUsername}?</span>
      <span className="tabular-nums text-text-hint" data-testid="rejoin-countdown">
        {left}
      </span>
      <button type="button" className="rounded bg-accent-fill px-2 py-1 text-white" onClick={() => useCallStore.getState().rejoinCall()}>
        Rejoin
      </button>
      <button type="button" className={btn} onClick={() => useCallStore.getState().clearLastEndedCall()}>
        Dismiss
      </button>
    </div>
  );
}
