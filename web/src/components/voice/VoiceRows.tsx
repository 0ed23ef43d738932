import { useEffect, useMemo, useState } from 'react';
import { createPortal } from 'react-dom';
import { hasChannelPermission, PERMISSIONS } from '../../permissions';
import { useAuthStore } from '../../auth/store';
import type { RealmChannel } from '../../channels/store';
import { useChannelStore } from '../../channels/store';
import { useUIStore } from '../../layout/store';
import { useDragHandle } from '../dnd';
import { insideWindowAt } from '../ui';
import { moderateVoice, useVoiceStore, voiceHooks, type VoiceUser } from '../../voice/store';

// What a voice channel's row in the sidebar shows: the "Live" mark and the
// call's elapsed time beside the name, and the members in the room under it
// (speaking ring, "Live", mute and deafen marks) with the "Voice Member" menu.

const EMPTY_USERS: VoiceUser[] = [];
const EMPTY_IDS: string[] = [];

/** m:ss, or h:mm:ss from one hour on. */
export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

/** The "Live" text's title: the number of streams in the channel. */
export const liveTitle = (count: number): string => `${count} live stream${count === 1 ? '' : 's'} in this voice channel`;

function useNow(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

/** Beside the name: "Live" and the call's elapsed time. */
export function VoiceRowMarks({ channelId }: { channelId: string }) {
  const live = useVoiceStore((s) => (Object.hasOwn(s.liveUserIdsByChannel, channelId) ? s.liveUserIdsByChannel[channelId] : EMPTY_IDS));
  const startedAt = useVoiceStore((s) => (Object.hasOwn(s.voiceRoomStartedAt, channelId) ? s.voiceRoomStartedAt[channelId] : null));
  const now = useNow(startedAt !== null);
  return (
    <>
      {live.length > 0 && (
        <span className="rounded bg-danger-fill px-1 text-[10px] font-bold text-white" title={liveTitle(live.length)}>
          Live
        </span>
      )}
      {startedAt !== null && (
        <span className="text-[11px] tabular-nums text-text-hint" title="Call elapsed" data-testid={`voice-elapsed-${channelId}`}>
          {formatElapsed(now - startedAt)}
        </span>
      )}
    </>
  );
}

/** Beside the row: opens or hides the text chat of the voice channel (and shows that channel). */
export function VoiceTextChatToggle({ channelId }: { channelId: string }) {
  const open = useUIStore((s) => s.voiceChatOpen);
  const shown = useChannelStore((s) => s.activeChannelId === channelId);
  const label = open && shown ? 'Hide voice text chat' : 'Open voice text chat';
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={open && shown}
      data-testid={`voice-text-chat-${channelId}`}
      className="rounded px-1 text-xs text-text-hint hover:bg-bg-hover hover:text-text-primary"
      onClick={() => {
        const ui = useUIStore.getState();
        if (!shown) {
          useChannelStore.getState().setActiveChannel(channelId);
          if (!ui.voiceChatOpen) ui.toggleVoiceChat();
          return;
        }
        ui.toggleVoiceChat();
      }}
    >
      💬
    </button>
  );
}

type MemberMenu = { x: number; y: number; user: VoiceUser } | null;

/** The members in the channel's room, under its row. */
export function VoiceRowMembers({ channel }: { channel: RealmChannel }) {
  const channelId = channel.id;
  const active = useVoiceStore((s) => s.activeChannelId === channelId);
  const roomUsers = useVoiceStore((s) => (Object.hasOwn(s.voiceRoomUsers, channelId) ? s.voiceRoomUsers[channelId] : EMPTY_USERS));
  const activeUsers = useVoiceStore((s) => s.users);
  const speaking = useVoiceStore((s) => s.speakingByUser);
  const live = useVoiceStore((s) => (Object.hasOwn(s.liveUserIdsByChannel, channelId) ? s.liveUserIdsByChannel[channelId] : EMPTY_IDS));
  const [menu, setMenu] = useState<MemberMenu>(null);
  const users = active ? Object.values(activeUsers) : roomUsers;
  if (users.length === 0) return null;
  return (
    <>
      <ul className="ml-6 flex flex-col" data-testid={`voice-members-${channelId}`}>
        {users.map((u) => (
          <VoiceMemberRow key={u.id} channel={channel} user={u} talking={speaking[u.id] === true} live={live.includes(u.id)} onMenu={setMenu} />
        ))}
      </ul>
      {menu && <VoiceMemberMenu channel={channel} {...menu} onClose={() => setMenu(null)} />}
    </>
  );
}

/** What a voice member's drag carries: who, and from which channel. */
export type VoiceMemberDrag = { kind: 'voiceMember'; id: string; fromChannelId: string };

/** A member dropped on another voice channel's row is moved there, where the user may move members. */
export async function dropVoiceMember(drag: VoiceMemberDrag, target: RealmChannel): Promise<boolean> {
  if (target.type !== 'voice' || target.id === drag.fromChannelId) return false;
  const permissions = (useAuthStore.getState().user as { permissions?: unknown } | null)?.permissions;
  if (!hasChannelPermission(permissions, target.effective_permissions, PERMISSIONS.MOVE_VOICE_MEMBERS)) return false;
  return moderateVoice('move', { fromChannelId: drag.fromChannelId, toChannelId: target.id, userId: drag.id });
}

function VoiceMemberRow({ channel, user: u, talking, live, onMenu }: { channel: RealmChannel; user: VoiceUser; talking: boolean; live: boolean; onMenu: (menu: MemberMenu) => void }) {
  const permissions = useAuthStore((s) => (s.user as { permissions?: unknown } | null)?.permissions);
  const canMove = hasChannelPermission(permissions, channel.effective_permissions, PERMISSIONS.MOVE_VOICE_MEMBERS);
  const drag: VoiceMemberDrag = { kind: 'voiceMember', id: u.id, fromChannelId: channel.id };
  const { attach, handleProps, style } = useDragHandle(`voice-member:${channel.id}:${u.id}`, drag, !canMove);
  return (
    <li
      ref={attach}
      {...handleProps}
      style={style}
      data-testid={`voice-member-${u.id}`}
      data-speaking={talking ? 'true' : 'false'}
      className="flex items-center gap-1.5 rounded px-2 py-0.5 text-xs text-text-secondary hover:bg-bg-hover"
      onClick={() => useUIStore.getState().openModal('profileView', { userId: u.id, username: u.username, avatar: u.avatar, accountType: u.accountType })}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onMenu({ x: e.clientX, y: e.clientY, user: u });
      }}
    >
      <span aria-hidden className={`flex h-5 w-5 items-center justify-center rounded-full bg-bg-deepest text-[10px] ${talking ? 'ring-2 ring-success' : ''}`}>
        {(u.username || '?').slice(0, 1).toUpperCase()}
      </span>
      <span className="min-w-0 flex-1 truncate">{u.username}</span>
      {live && <span className="rounded bg-danger-fill px-1 text-[9px] font-bold text-white">Live</span>}
      {u.muted && (
        <span title="Muted" aria-label="Muted">
          🔇
        </span>
      )}
      {u.deafened && (
        <span title="Deafened" aria-label="Deafened">
          🎧
        </span>
      )}
    </li>
  );
}

function VoiceMemberMenu({ channel, x, y, user, onClose }: { channel: RealmChannel; x: number; y: number; user: VoiceUser; onClose: () => void }) {
  const selfId = useVoiceStore((s) => s.selfVoiceUserId);
  const volume = useVoiceStore((s) => (Object.hasOwn(s.peerVolumeByUser, user.id) ? s.peerVolumeByUser[user.id] : 50));
  const permissions = useAuthStore((s) => (s.user as { permissions?: unknown } | null)?.permissions);
  const channels = useChannelStore((s) => s.channels);
  const voiceChannels = useMemo(() => channels.filter((c) => c.type === 'voice' && c.id !== channel.id), [channels, channel.id]);
  const self = user.id === selfId;
  const blocked = voiceHooks.current().isBlocked(user.id);
  const may = (mask: bigint) => hasChannelPermission(permissions, channel.effective_permissions, mask);
  const canMute = may(PERMISSIONS.SERVER_MUTE_MEMBERS);
  const canDeafen = may(PERMISSIONS.SERVER_DEAFEN_MEMBERS);
  const canMove = may(PERMISSIONS.MOVE_VOICE_MEMBERS);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    const onDown = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !document.querySelector('[data-testid="voice-member-menu"]')?.contains(e.target)) onClose();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onDown);
    };
  }, [onClose]);

  const act = (fn: () => unknown) => () => {
    void fn();
    onClose();
  };
  const item = (label: string, onSelect: () => void, danger = false) => (
    <button key={label} type="button" role="menuitem" className={`block w-full rounded px-2 py-1 text-left hover:bg-bg-hover ${danger ? 'text-danger' : ''}`} onClick={onSelect}>
      {label}
    </button>
  );
  const copy = (text: string) => navigator.clipboard?.writeText(text).catch(() => {});

  // on the body: the row may be moved by a drag transform, which would carry a fixed menu along
  return createPortal(
    <div
      role="menu"
      aria-label="Voice Member"
      data-testid="voice-member-menu"
      className="fixed z-50 min-w-52 rounded border border-border bg-bg-elevated p-1 text-sm shadow-lg"
      ref={insideWindowAt(x, y)}
      style={{ left: x, top: y }}
    >
      <div className="px-2 py-1 text-xs text-text-hint">
        Voice Member <span className="font-semibold text-text-primary">{user.username}</span>
      </div>
      {!self && (
        <label className="block px-2 py-1">
          <span className="flex justify-between text-xs">
            <span>{blocked ? 'Blocked' : 'User Volume'}</span>
            {!blocked && <span>{volume}%</span>}
          </span>
          {blocked ? (
            <span className="text-xs text-text-hint">Volume unavailable for blocked users</span>
          ) : (
            <input
              type="range"
              aria-label="User Volume"
              min={0}
              max={300}
              step={5}
              value={volume}
              onChange={(e) => useVoiceStore.getState().setPeerVolume(user.id, Number(e.target.value))}
              className="w-full"
            />
          )}
        </label>
      )}
      {item('View Profile', act(() => useUIStore.getState().openModal('profileView', { userId: user.id, username: user.username, avatar: user.avatar, accountType: user.accountType })))}
      {item('Copy User ID', act(() => copy(user.id)))}
      {item('Copy Name', act(() => copy(user.username)))}
      {canMute && item(user.muted ? 'Server Unmute' : 'Server Mute', act(() => moderateVoice('state', { channelId: channel.id, userId: user.id, muted: !user.muted })))}
      {canDeafen && item(user.deafened ? 'Server Undeafen' : 'Server Deafen', act(() => moderateVoice('state', { channelId: channel.id, userId: user.id, deafened: !user.deafened })))}
      {canMove &&
        voiceChannels.map((c) => item(`Move to ${c.name}`, act(() => moderateVoice('move', { fromChannelId: channel.id, toChannelId: c.id, userId: user.id }))))}
      {self
        ? item('Leave Voice', act(() => useVoiceStore.getState().leaveVoice()), true)
        : canMove && item('Disconnect from Voice', act(() => moderateVoice('disconnect', { channelId: channel.id, userId: user.id })), true)}
    </div>,
    document.body,
  );
}
