import { AnimatePresence, motion } from 'motion/react';
import { openProfile } from '../people';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createApi, resolveCentralMediaUrl } from '../../api';
import { safeUrl } from '../../lib/safeUrl';
import { own } from '../../lib/own';
import { hasPermission, PERMISSIONS, usePermissionView } from '../../permissions';
import { useChannelStore } from '../../channels/store';
import { useUIStore } from '../../layout/store';
import { canManageTheaterQueue, useTheaterStore, type TheaterUser } from '../../theater';
import { showVideo } from '../../voice/showVideo';
import { useVoiceStore } from '../../voice/store';
import { loadMediaSession } from '../../media/load';
import { Button, insideWindowAt } from '../ui';
import { usePlayerAnchor } from './frame';
import { QueuePanel, type TheaterChannelSettings } from './QueuePanel';

// The page of a theater channel: the join card, or, once joined, the header,
// the player's slot, the participants, reactions and the side panel with the
// queue and the theater chat.

export const REACTION_CHOICES = ['❤️', '😂', '😮', '👏', '🔥', '💀', '🎉', '😍', '👍', '🐱'] as const;

export interface TheaterChannelProps {
  channel: { id: string; name: string; effective_permissions?: unknown };
  realmUrl: string | null;
  /** the channel's message list and composer, from the chat area */
  chat: ReactNode;
}

const flag = (x: unknown) => x === true || (typeof x === 'number' && x !== 0) || x === '1';

/** The channel's theater settings as the realm sends them (switches as 1/0 or booleans). */
export function readTheaterSettings(reply: unknown): TheaterChannelSettings | null {
  const r = reply && typeof reply === 'object' ? (reply as Record<string, unknown>) : null;
  const s = r && r.settings && typeof r.settings === 'object' ? (r.settings as Record<string, unknown>) : r;
  if (!s) return null;
  return {
    openQueuing: flag(s.theater_open_queuing),
    skipVoting: flag(s.theater_skip_voting_enabled),
    queueVoting: flag(s.theater_queue_voting_enabled),
    reactions: flag(s.theater_reactions_enabled),
  };
}

export function TheaterChannel({ channel, realmUrl, chat }: TheaterChannelProps) {
  const joined = useTheaterStore((s) => s.activeChannelId === channel.id && s.theaterServerUrl === realmUrl);
  const joining = useTheaterStore((s) => s.joiningChannelIds.includes(channel.id));
  const error = useTheaterStore((s) => s.error);
  const [settings, setSettings] = useState<TheaterChannelSettings | null>(null);

  useEffect(() => {
    let live = true;
    createApi(realmUrl)
      .get(`/api/theater/${encodeURIComponent(channel.id)}/settings`)
      .then(({ data }) => live && setSettings(readTheaterSettings(data)))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [channel.id, realmUrl]);

  if (!joined) {
    return (
      <div className="flex min-h-0 flex-1 flex-col" data-testid="theater-channel" data-joined="0">
        <header className="flex h-12 shrink-0 items-center border-b border-border px-4 font-semibold">🎬 {channel.name}</header>
        <div className="flex flex-1 items-center justify-center p-6">
          <div className="flex max-w-sm flex-col items-center gap-3 rounded-lg bg-bg-elevated p-6 text-center">
            <div className="text-4xl">🎬</div>
            <div className="text-lg font-semibold">{channel.name}</div>
            <div className="text-sm text-text-hint">Synchronized video watching with other members</div>
            <Button disabled={joining} onClick={() => void useTheaterStore.getState().joinTheater(channel.id, channel.name, realmUrl)}>
              Join Theater
            </Button>
            {error && !joining && (
              <div className="text-sm text-red-400" role="alert" data-testid="theater-error">
                {error}
              </div>
            )}
          </div>
        </div>
      </div>
    );
  }
  return <JoinedTheater channel={channel} settings={settings} chat={chat} />;
}

function JoinedTheater({ channel, settings, chat }: { channel: TheaterChannelProps['channel']; settings: TheaterChannelSettings | null; chat: ReactNode }) {
  const users = useTheaterStore((s) => s.users);
  const state = useTheaterStore((s) => s.state);
  const queue = useTheaterStore((s) => s.queue);
  const selfUserId = useTheaterStore((s) => s.selfUserId);
  const hostUserId = useTheaterStore((s) => s.hostUserId);
  const micEnabled = useTheaterStore((s) => s.micEnabled);
  const selfDeafened = useTheaterStore((s) => s.selfDeafened);
  const cameraEnabled = useTheaterStore((s) => s.cameraEnabled);
  const view = usePermissionView();
  const retracted = useUIStore((s) => s.theaterSidePanelRetracted);
  const unread = useChannelStore((s) => own(s.unreadByChannel, channel.id) ?? 0);
  const muted = useChannelStore((s) => own(s.prefsByChannel, channel.id)?.muted === true);
  const [tab, setTab] = useState<'queue' | 'chat'>('queue');
  const [reacting, setReacting] = useState(false);
  const store = useTheaterStore.getState;

  const canManage = canManageTheaterQueue({ selfUserId, hostUserId, permissions: view.permissions, channelPermissions: channel.effective_permissions });
  const manager = hasPermission(view.permissions as Parameters<typeof hasPermission>[0], PERMISSIONS.MANAGE_CHANNELS);
  const canCamera = hasPermission((channel.effective_permissions ?? view.permissions) as Parameters<typeof hasPermission>[0], PERMISSIONS.CAMERA);
  const current = queue.find((q) => q.id === state?.current_item_id) ?? null;
  const title = current?.title ?? (state?.videoUrl ? 'Playing video' : 'Nothing playing');
  const badge = !muted && unread > 0 ? (unread > 99 ? '99+' : String(unread)) : null;

  return (
    <div className="flex min-h-0 flex-1" data-testid="theater-channel" data-joined="1">
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4">
          <span className="truncate font-semibold" data-testid="theater-header">
            🎬 {channel.name} - {title} - {users.length}
          </span>
          <span className="flex-1" />
          {canManage && state?.current_item_id && (
            <Button size="sm" variant="secondary" aria-label="Skip current theater item" onClick={() => void store().skipCurrent(channel.id).catch(() => {})}>
              Skip
            </Button>
          )}
          <Button
            size="sm"
            variant="secondary"
            title={retracted ? 'Show Theater Side Panel' : 'Hide Theater Side Panel'}
            onClick={() => useUIStore.getState().toggleTheaterSidePanelRetracted()}
          >
            {retracted ? 'Show Panel' : 'Hide Panel'}
            {retracted && badge && <span className="ml-1 rounded-full bg-red-500 px-1.5 text-xs text-white">{badge}</span>}
          </Button>
        </header>
        <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3">
          <PlayerSlot />
          <ParticipantStrip users={users} selfUserId={selfUserId} hostUserId={hostUserId} channelId={channel.id} manager={manager} />
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" variant="secondary" onClick={() => void store().toggleMic()} title={micEnabled && !selfDeafened ? 'Mute mic' : 'Enable mic'}>
              {micEnabled && !selfDeafened ? 'Mic' : 'Muted'}
            </Button>
            <Button size="sm" variant="secondary" onClick={() => store().toggleDeafen()} title={selfDeafened ? 'Undeafen' : 'Deafen'}>
              {selfDeafened ? 'Deafened' : 'Deafen'}
            </Button>
            {canCamera && (
              <Button size="sm" variant="secondary" onClick={() => void store().toggleCamera()} title={cameraEnabled ? 'Turn camera off' : 'Turn camera on'}>
                {cameraEnabled ? 'Camera On' : 'Camera'}
              </Button>
            )}
            {settings?.reactions && (
              <div className="relative">
                <Button size="sm" variant="secondary" onClick={() => setReacting((v) => !v)}>
                  😊 React
                </Button>
                {reacting && (
                  <div className="absolute bottom-full left-0 mb-1 flex gap-1 rounded bg-bg-elevated p-1 shadow-lg" role="menu" data-testid="theater-reactions">
                    {REACTION_CHOICES.map((emoji) => (
                      <button
                        key={emoji}
                        type="button"
                        className="rounded px-1 text-xl hover:bg-white/10"
                        onClick={() => {
                          store().sendReaction(channel.id, emoji);
                          setReacting(false);
                        }}
                      >
                        {emoji}
                      </button>
                    ))}
                  </div>
                )}
              </div>
            )}
            <span className="flex-1" />
            <Button size="sm" variant="danger" title="Leave Theater" onClick={() => store().leaveTheater()}>
              Leave
            </Button>
          </div>
        </div>
      </div>
      <AnimatePresence initial={false}>
        {!retracted && (
          <motion.aside
            key="side-panel"
            className="flex w-80 shrink-0 flex-col overflow-hidden border-l border-border 2xl:w-96"
            data-testid="theater-side-panel"
            initial={{ opacity: 0, x: 40 }}
            animate={{ opacity: 1, x: 0 }}
            exit={{ opacity: 0, x: 40 }}
            transition={{ duration: 0.2 }}
          >
          <div className="flex border-b border-border text-sm">
            <button type="button" className={`flex-1 p-2 ${tab === 'queue' ? 'font-semibold' : 'text-text-hint'}`} onClick={() => setTab('queue')}>
              Queue
            </button>
            <button type="button" className={`flex-1 p-2 ${tab === 'chat' ? 'font-semibold' : 'text-text-hint'}`} onClick={() => setTab('chat')}>
              Theater Chat
              {badge && <span className="ml-1 rounded-full bg-red-500 px-1.5 text-xs text-white">{badge}</span>}
            </button>
          </div>
          {tab === 'queue' ? (
            <QueuePanel channelId={channel.id} canManage={canManage} settings={settings} />
          ) : (
            <div className="flex min-h-0 flex-1 flex-col">
              <div className="p-2 text-xs text-text-hint">
                <div className="font-semibold text-text-primary">Theater Chat</div>
                Silent by default. Unread stays badge-only here.
              </div>
              {chat}
            </div>
          )}
          </motion.aside>
        )}
      </AnimatePresence>
    </div>
  );
}

/** The 16:9 place the player's frame sits over while this view shows. */
function PlayerSlot() {
  const ref = useRef<HTMLDivElement>(null);
  const setAnchor = usePlayerAnchor((s) => s.setAnchor);
  useEffect(() => {
    setAnchor(ref.current);
    return () => setAnchor(null);
  }, [setAnchor]);
  return <div ref={ref} className="aspect-video w-full shrink-0 rounded bg-black" data-testid="theater-player-slot" />;
}

interface MenuState {
  user: TheaterUser;
  x: number;
  y: number;
}

function ParticipantStrip(props: { users: TheaterUser[]; selfUserId: string | null; hostUserId: string | null; channelId: string; manager: boolean }) {
  const { users, selfUserId, hostUserId, channelId, manager } = props;
  const speaking = useTheaterStore((s) => s.speakingByUser);
  const localCamera = useTheaterStore((s) => s.localCameraStream);
  const micEnabled = useTheaterStore((s) => s.micEnabled);
  const selfDeafened = useTheaterStore((s) => s.selfDeafened);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const cameras = useRemoteCameras();

  const shown: TheaterUser[] =
    users.length > 0
      ? users
      : selfUserId
        ? [{ id: selfUserId, username: '', avatar: null, accountType: null, roleColor: null, cameraEnabled: localCamera !== null, micEnabled, deafened: selfDeafened, muted: !micEnabled }]
        : [];

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('pointerdown', close);
    window.addEventListener('resize', close);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointerdown', close);
      window.removeEventListener('resize', close);
      window.removeEventListener('keydown', onKey);
    };
  }, [menu]);

  return (
    <div className="flex flex-wrap gap-2" data-testid="theater-participants">
      {shown.map((u) => {
        const self = u.id === selfUserId;
        const isMuted = self ? !micEnabled || selfDeafened : !u.micEnabled || u.muted || u.deafened;
        const deafened = self ? selfDeafened : u.deafened;
        const ring = deafened ? 'ring-yellow-400' : isMuted ? 'ring-red-500' : speaking[u.id] ? 'ring-green-500' : 'ring-transparent';
        return (
          <div
            key={u.id}
            className={`relative flex h-24 w-36 flex-col items-center justify-center overflow-hidden rounded bg-bg-elevated ring-2 ${ring}`}
            data-testid="theater-tile"
            data-user-id={u.id}
            onContextMenu={(e) => {
              e.preventDefault();
              if (self && !manager) return;
              const x = Math.max(8, Math.min(e.clientX, window.innerWidth - 260));
              const y = Math.max(8, Math.min(e.clientY, window.innerHeight - 260));
              setMenu({ user: u, x, y });
            }}
          >
            {self && localCamera ? (
              <CameraVideo stream={localCamera} />
            ) : !self && u.cameraEnabled && own(cameras, u.id) ? (
              <CameraVideo stream={own(cameras, u.id)!.stream} track={own(cameras, u.id)!.track} />
            ) : (
              <TileAvatar user={u} />
            )}
            <div className="absolute inset-x-0 bottom-0 truncate bg-black/50 px-1 text-center text-xs text-white">
              {u.id === hostUserId && <span title="Host">👑 </span>}
              {u.username || 'You'}
            </div>
            <div className="absolute right-1 top-1 flex gap-0.5">
              {isMuted && (
                <span className="rounded bg-red-600 px-1 text-[10px] text-white" data-testid="theater-muted-badge">
                  muted
                </span>
              )}
              {deafened && <span className="rounded bg-yellow-500 px-1 text-[10px] text-black">deaf</span>}
            </div>
          </div>
        );
      })}
      {menu && <MemberMenu menu={menu} channelId={channelId} selfUserId={selfUserId} hostUserId={hostUserId} manager={manager} onClose={() => setMenu(null)} />}
    </div>
  );
}

interface RemoteCamera {
  stream: MediaStream;
  track: unknown;
}

/** The members' cameras in the media room: participant id → stream and track (the media session is loaded by the join). */
function useRemoteCameras(): Record<string, RemoteCamera> {
  const [cameras, setCameras] = useState<Record<string, RemoteCamera>>({});
  useEffect(() => {
    let unsub = () => {};
    let live = true;
    void loadMediaSession().then((m) => {
      if (!live) return;
      const read = (s: ReturnType<typeof m.useMediaCoreStore.getState>) => {
        const next: Record<string, RemoteCamera> = {};
        for (const r of Object.values(s.remoteTracks)) if (r.kind === 'video' && r.source === 'camera') next[r.participantId] = { stream: r.mediaStream, track: r.remoteTrack };
        setCameras((prev) => {
          const same = Object.keys(prev).length === Object.keys(next).length && Object.entries(next).every(([id, c]) => prev[id]?.stream === c.stream && prev[id]?.track === c.track);
          return same ? prev : next;
        });
      };
      read(m.useMediaCoreStore.getState());
      unsub = m.useMediaCoreStore.subscribe(read);
    });
    return () => {
      live = false;
      unsub();
    };
  }, []);
  return cameras;
}

/** A camera: a remote one attached to this visible element, so the adaptive stream keeps it flowing. */
function CameraVideo({ stream, track = null }: { stream: MediaStream; track?: unknown }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => (ref.current ? showVideo(ref.current, track, stream) : undefined), [stream, track]);
  return <video ref={ref} autoPlay muted playsInline className="h-full w-full object-cover" data-testid="theater-camera" />;
}

/** A member's avatar: from the central server for central accounts, else from the realm. */
function TileAvatar({ user }: { user: TheaterUser }) {
  const realm = useTheaterStore((s) => s.theaterServerUrl);
  const [failed, setFailed] = useState(false);
  const src = user.accountType === 'central' ? resolveCentralMediaUrl(user.avatar) : safeUrl(user.avatar, realm);
  if (!src || failed) return <span className="text-3xl">🐱</span>;
  return <img src={src} alt="" className="h-12 w-12 rounded-full object-cover" onError={() => setFailed(true)} />;
}

function MemberMenu(props: { menu: MenuState; channelId: string; selfUserId: string | null; hostUserId: string | null; manager: boolean; onClose: () => void }) {
  const { menu, channelId, selfUserId, hostUserId, manager, onClose } = props;
  const self = menu.user.id === selfUserId;
  const volume = useVoiceStore((s) => own(s.peerVolumeByUser, menu.user.id) ?? 50);
  const store = useTheaterStore.getState;
  const item = 'block w-full rounded px-2 py-1 text-left hover:bg-white/10';
  const copy = (text: string) => {
    void navigator.clipboard?.writeText(text).catch(() => {});
    onClose();
  };
  return (
    <div
      className="fixed z-50 w-56 rounded bg-bg-elevated p-1 text-sm shadow-xl"
      ref={insideWindowAt(menu.x, menu.y)} style={{ left: menu.x, top: menu.y }}
      role="menu"
      data-testid="theater-member-menu"
      onPointerDown={(e) => e.stopPropagation()}
    >
      <div className="px-2 py-1 text-xs uppercase text-text-hint">Theater Member</div>
      <div className="truncate px-2 pb-1 font-semibold">{menu.user.username}</div>
      {!self && (
        <label className="block px-2 py-1">
          <span className="text-xs">User Volume</span>
          <input
            type="range"
            min={0}
            max={300}
            step={5}
            value={volume}
            className="w-full"
            onChange={(e) => useVoiceStore.getState().setPeerVolume(menu.user.id, Number(e.currentTarget.value))}
          />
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
        Copy Username
      </button>
      {manager && menu.user.id !== hostUserId && (
        <button
          type="button"
          className={item}
          onClick={() => {
            store().grantHost(channelId, menu.user.id);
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
            store().kickUser(channelId, menu.user.id);
            onClose();
          }}
        >
          Kick from Theater
        </button>
      )}
    </div>
  );
}
