import { useEffect, useState } from 'react';
import { openProfile } from '../people';
import { createPortal } from 'react-dom';
import { own } from '../../lib/own';
import { hasPermission, PERMISSIONS, usePermissionView } from '../../permissions';
import { formatClock, useTheaterStore, type TheaterUser } from '../../theater';
import { useVoiceStore } from '../../voice/store';
import { insideWindowAt } from '../ui';

// Under a theater channel's row in the sidebar: how long the room has been
// open and who is in it (host crown, speaking ring, mute and deafen marks),
// with the "Theater Member" menu.

const NONE: TheaterUser[] = [];

/** Beside the name: how long the room has been open. */
export function TheaterRowMarks({ channelId }: { channelId: string }) {
  const startedAt = useTheaterStore((s) => own(s.roomStartedAtByChannel, channelId) ?? null);
  const occupied = useTheaterStore((s) => (own(s.roomUsersByChannel, channelId)?.length ?? 0) > 0);
  const [now, setNow] = useState(() => Date.now());
  const running = startedAt !== null && occupied;
  useEffect(() => {
    if (!running) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [running]);
  if (!running) return null;
  return (
    <span className="text-[11px] tabular-nums text-text-hint" title="Theater elapsed" data-testid={`theater-elapsed-${channelId}`}>
      {formatClock((now - startedAt) / 1000)}
    </span>
  );
}

export function TheaterRowMembers({ channelId }: { channelId: string }) {
  const users = useTheaterStore((s) => own(s.roomUsersByChannel, channelId) ?? NONE);
  const hostUserId = useTheaterStore((s) => own(s.hostUserIdByChannel, channelId) ?? null);
  const joined = useTheaterStore((s) => s.activeChannelId === channelId);
  const selfUserId = useTheaterStore((s) => s.selfUserId);
  const speaking = useTheaterStore((s) => s.speakingByUser);
  const manager = hasPermission(usePermissionView().permissions as Parameters<typeof hasPermission>[0], PERMISSIONS.MANAGE_CHANNELS);
  const [menu, setMenu] = useState<{ x: number; y: number; user: TheaterUser } | null>(null);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('pointerdown', close);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointerdown', close);
      window.removeEventListener('keydown', onKey);
    };
  }, [menu]);

  if (users.length === 0) return null;
  return (
    <div className="pb-1 pl-8" data-testid={`theater-row-${channelId}`}>
      <ul>
        {users.map((u) => (
          <li
            key={u.id}
            className="flex items-center gap-1 py-0.5 text-xs text-text-secondary"
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ x: Math.min(e.clientX, window.innerWidth - 240), y: Math.min(e.clientY, window.innerHeight - 220), user: u });
            }}
          >
            <span className={`h-2 w-2 rounded-full ${joined && speaking[u.id] ? 'bg-green-500' : 'bg-text-muted/40'}`} />
            <span className="truncate">{u.username}</span>
            {u.id === hostUserId && <span title="Host">👑</span>}
            {(u.muted || !u.micEnabled) && <span title="Muted">🎙̸</span>}
            {u.deafened && <span title="Deafened">🔇</span>}
          </li>
        ))}
      </ul>
      {menu &&
        createPortal(
          <RowMenu menu={menu} channelId={channelId} hostUserId={hostUserId} selfUserId={selfUserId} manager={manager && joined} onClose={() => setMenu(null)} />,
          document.body,
        )}
    </div>
  );
}

function RowMenu(props: { menu: { x: number; y: number; user: TheaterUser }; channelId: string; hostUserId: string | null; selfUserId: string | null; manager: boolean; onClose: () => void }) {
  const { menu, channelId, manager, onClose } = props;
  const volume = useVoiceStore((s) => own(s.peerVolumeByUser, menu.user.id) ?? 50);
  const self = menu.user.id === props.selfUserId;
  const item = 'block w-full rounded px-2 py-1 text-left hover:bg-white/10';
  const copy = (text: string) => {
    void navigator.clipboard?.writeText(text).catch(() => {});
    onClose();
  };
  return (
    <div className="fixed z-50 w-56 rounded bg-bg-elevated p-1 text-sm shadow-xl" ref={insideWindowAt(menu.x, menu.y)} style={{ left: menu.x, top: menu.y }} role="menu" onPointerDown={(e) => e.stopPropagation()}>
      <div className="px-2 py-1 text-xs uppercase text-text-hint">Theater Member</div>
      {!self && (
        <label className="block px-2 py-1">
          <input type="range" min={0} max={300} step={5} value={volume} className="w-full" onChange={(e) => useVoiceStore.getState().setPeerVolume(menu.user.id, Number(e.currentTarget.value))} />
          <span className="text-xs">{volume}%</span>
        </label>
      )}
      <button type="button" className={item} onClick={() => (onClose(), openProfile(menu.user.id))}>
        View Profile
      </button>
      <button type="button" className={item} onClick={() => copy(menu.user.id)}>
        Copy User ID
      </button>
      <button type="button" className={item} onClick={() => copy(menu.user.username)}>
        Copy Name
      </button>
      {manager && menu.user.id !== props.hostUserId && (
        <button
          type="button"
          className={item}
          onClick={() => {
            useTheaterStore.getState().grantHost(channelId, menu.user.id);
            onClose();
          }}
        >
          Grant Host
        </button>
      )}
      {manager && !self && (
        <button
          type="button"
          className={`${item} text-red-400`}
          onClick={() => {
            useTheaterStore.getState().kickUser(channelId, menu.user.id);
            onClose();
          }}
        >
          Kick from Theater
        </button>
      )}
    </div>
  );
}
