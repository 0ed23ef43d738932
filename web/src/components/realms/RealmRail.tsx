import { DndContext, useDroppable, type DragEndEvent, type DragMoveEvent, type DragStartEvent } from '@dnd-kit/core';
import { useEffect, useRef, useState, type ReactNode, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { safeUrl } from '../../lib/safeUrl';
import { useAuthStore } from '../../auth/store';
import { realmInitial, type LayoutItem, type ServerEntry, type ServerFolder } from '../../realms/serverRules';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { dataOf, dropTargetOf, inUpperHalf, listCollisions, useDragHandle, useListSensors, type Accepts } from '../dnd';
import { insideWindowAt, useLongPress } from '../ui';
import { FolderSettingsDialog } from './FolderSettingsDialog';
import { badgeFigures, badgeText, dropOnGap, hostWithPort, isOffline, reorderInFolder, visibleLayout, type DragItem } from './railRules';

// The realm rail: home, the realms and folders of the registry with their
// marks and menus, dragging to rearrange, and the add and offline dialogs.

const OFFLINE_TIP = 'This server is offline or having issues connecting to it...';
const MOSAIC_ROTATE_MS = 5_000;

/** Where a dragged realm or folder lands: a gap of the layout, a realm (at the top or in a folder), a folder. */
type RailTarget = { kind: 'gap'; index: number } | { kind: 'realm'; url: string; folderId: string | null } | { kind: 'folder'; folderId: string };

const acceptsAll: Accepts = () => true;
const railCollisions = listCollisions(acceptsAll);

type Menu =
  | { kind: 'server'; url: string; x: number; y: number }
  | { kind: 'folder'; folderId: string; x: number; y: number }
  | { kind: 'blank'; x: number; y: number };

export interface RealmRailProps {
  /** Unread direct messages, for the home button's badge. */
  homeUnread?: number;
  /** The central summary's mention counts by realm. */
  mentionsByRealm?: Record<string, number>;
  onHome?: () => void;
  /** Opens the realm's profile settings (after it was switched to). */
  onEditServerProfile?: (url: string) => void;
}

function iconAddress(e: ServerEntry): string | null {
  const raw = e.icon ?? (typeof e.info?.serverIcon === 'string' ? e.info.serverIcon : null);
  return raw ? safeUrl(raw, e.url) : null;
}

function RealmIcon({ entry, size = 48 }: { entry: ServerEntry; size?: number }) {
  const src = iconAddress(entry);
  return src ? (
    <img src={src} alt="" width={size} height={size} className="h-full w-full rounded-[inherit] object-cover" draggable={false} />
  ) : (
    <span className="text-lg font-semibold">{realmInitial(entry.name)}</span>
  );
}

function Badge({ mentions, plain, showPlain }: { mentions: number; plain: number; showPlain: boolean }) {
  if (mentions > 0) {
    return <span className="absolute -bottom-1 -right-1 min-w-5 rounded-full bg-danger-fill px-1 text-center text-xs font-bold text-white">{badgeText(mentions)}</span>;
  }
  if (showPlain && plain > 0) {
    return <span className="absolute -bottom-1 -right-1 min-w-5 rounded-full bg-white px-1 text-center text-xs font-bold text-black">{badgeText(plain)}</span>;
  }
  return null;
}

export function RealmRail({ homeUnread = 0, mentionsByRealm, onHome, onEditServerProfile }: RealmRailProps) {
  const servers = useServerStore((s) => s.servers);
  const layout = useServerStore((s) => s.serverLayout);
  const folders = useServerStore((s) => s.serverFolders);
  const status = useServerStore((s) => s.serverStatus);
  const snapshots = useServerStore((s) => s.snapshots);
  const active = useServerStore((s) => s.activeServerUrl);
  const isCentral = useAuthStore((s) => s.user?.accountType === 'central');
  const openModal = useUIStore((s) => s.openModal);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [settingsFor, setSettingsFor] = useState<string | null>(null);
  const [drag, setDrag] = useState<DragItem | null>(null);
  const [hoverGap, setHoverGap] = useState<number | null>(null);
  const longPressed = useRef(false);

  const byUrl = new Map(servers.map((e) => [e.url, e]));
  const shown = visibleLayout(layout, servers, folders, status);
  const anyOffline = servers.some((e) => isOffline(status[e.url]));

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && close();
    window.addEventListener('click', close);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('click', close);
      window.removeEventListener('keydown', onKey);
    };
  }, [menu]);

  const figures = (url: string) => {
    const summary = isCentral && mentionsByRealm && url in mentionsByRealm ? mentionsByRealm[url] : undefined;
    return badgeFigures(snapshots[url], summary);
  };

  const goHome = () => {
    useServerStore.getState().goHome();
    onHome?.();
  };

  const open = (url: string) => {
    if (longPressed.current) {
      longPressed.current = false;
      return;
    }
    void useServerStore.getState().switchServer(url);
  };

  // ---- long press on touch opens the menu
  const press = useLongPress();
  const pressHandlers = (openMenu: (x: number, y: number) => void) => ({
    onPointerDown: (event: ReactPointerEvent) => {
      if (event.pointerType !== 'touch') return;
      press.start(event.clientX, event.clientY, (at) => {
        longPressed.current = true;
        openMenu(at.x, at.y);
      });
    },
    onPointerMove: (event: ReactPointerEvent) => press.move(event.clientX, event.clientY),
    onPointerUp: () => press.end(),
    onPointerCancel: () => press.cancel(),
  });

  // ---- dragging
  const sensors = useListSensors(acceptsAll);
  const store = () => useServerStore.getState();
  const endDrag = () => {
    setDrag(null);
    setHoverGap(null);
  };
  const onDragStart = (event: DragStartEvent) => setDrag(dataOf<DragItem>(event.active.data) ?? null);
  const onDragMove = (event: DragMoveEvent) => {
    const target = dropTargetOf<RailTarget>(event)?.data;
    setHoverGap(target?.kind === 'gap' ? target.index : null);
  };

  const onDragEnd = (event: DragEndEvent) => {
    const over = dropTargetOf<RailTarget>(event);
    const target = over?.data;
    endDrag();
    if (!drag || !over || !target) return;
    const s = store();
    if (target.kind === 'gap') {
      const next = dropOnGap(s.serverLayout, s.serverFolders, drag, target.index);
      useServerStore.setState({ serverFolders: next.folders });
      s.reorderLayout(next.layout);
    } else if (target.kind === 'folder') {
      if (drag.type === 'server' && drag.fromFolderId !== target.folderId) s.addServerToFolder(drag.url, target.folderId);
    } else if (drag.type === 'server' && drag.url !== target.url) {
      if (target.folderId === null) {
        // onto a realm at the top: the two make a folder
        if (!drag.fromFolderId) s.createFolder([target.url, drag.url]);
      } else if (drag.fromFolderId === target.folderId) {
        const place = inUpperHalf(event, over.rect) ? 'before' : 'after';
        useServerStore.setState({ serverFolders: reorderInFolder(s.serverFolders, target.folderId, drag.url, target.url, place) });
        s.persistServers();
      } else {
        s.addServerToFolder(drag.url, target.folderId);
      }
    }
  };

  // ---- pieces
  const realmButton = (e: ServerEntry, item: DragItem, target: RailTarget) => {
    const offline = isOffline(status[e.url]);
    const isActive = active === e.url;
    const f = figures(e.url);
    const prefs = e.prefs;
    return (
      <RailSlot key={e.url} dragId={`realm:${e.url}`} item={item} dropId={`on-realm:${target.kind === 'realm' ? target.folderId ?? '' : ''}:${e.url}`} target={target} className="relative flex justify-center">
        <button
          type="button"
          onClick={() => open(e.url)}
          onContextMenu={(event: ReactMouseEvent) => {
            event.preventDefault();
            event.stopPropagation();
            setMenu({ kind: 'server', url: e.url, x: event.clientX, y: event.clientY });
          }}
          {...pressHandlers((x, y) => setMenu({ kind: 'server', url: e.url, x, y }))}
          title={offline ? OFFLINE_TIP : e.name}
          aria-label={e.name}
          aria-current={isActive ? 'true' : undefined}
          data-testid="rail-realm"
          data-url={e.url}
          className={`relative flex h-12 w-12 items-center justify-center overflow-hidden text-text-primary transition-all ${
            isActive ? 'rounded-2xl bg-accent' : 'rounded-3xl bg-bg-elevated hover:rounded-2xl hover:bg-accent'
          }`}
        >
          <RealmIcon entry={e} />
        </button>
        {offline && <span className="absolute -right-0.5 -top-0.5 rounded-full bg-danger-fill px-1.5 text-xs font-bold text-white">!</span>}
        {!isActive && !prefs.muted && <Badge mentions={f.mentions} plain={f.plain} showPlain={prefs.badgeMode === 'all'} />}
      </RailSlot>
    );
  };

  const folderView = (folder: ServerFolder) => {
    const entries = folder.serverUrls.map((u) => byUrl.get(u)).filter((e): e is ServerEntry => !!e);
    const holdsActive = !!active && folder.serverUrls.includes(active);
    let mentions = 0;
    let plain = 0;
    if (!holdsActive) {
      for (const e of entries) {
        if (e.prefs.muted) continue;
        const f = figures(e.url);
        mentions += f.mentions;
        if (e.prefs.badgeMode === 'all') plain += f.plain;
      }
    }
    return (
      <div key={folder.id} className="flex flex-col items-center gap-2 rounded-2xl" style={folder.isOpen ? { background: `${folder.color}33` } : undefined}>
        <RailSlot dragId={`folder:${folder.id}`} item={{ type: 'folder', folderId: folder.id }} dropId={`on-folder:${folder.id}`} target={{ kind: 'folder', folderId: folder.id }} className="relative">
          <button
            type="button"
            onClick={() => store().toggleFolder(folder.id)}
            onContextMenu={(event) => {
              event.preventDefault();
              event.stopPropagation();
              setMenu({ kind: 'folder', folderId: folder.id, x: event.clientX, y: event.clientY });
            }}
            {...pressHandlers((x, y) => setMenu({ kind: 'folder', folderId: folder.id, x, y }))}
            title={folder.name}
            aria-label={folder.name}
            aria-expanded={folder.isOpen}
            data-testid="rail-folder"
            className="flex h-12 w-12 items-center justify-center rounded-2xl bg-bg-elevated"
          >
            {folder.isOpen ? (
              <svg viewBox="0 0 24 24" width="26" height="26" fill={folder.color} aria-hidden="true">
                <path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
              </svg>
            ) : (
              <FolderMosaic key={entries.map((e) => e.url).join('\n')} entries={entries} />
            )}
          </button>
          {!holdsActive && <Badge mentions={mentions} plain={plain} showPlain />}
        </RailSlot>
        {folder.isOpen && entries.map((e) => realmButton(e, { type: 'server', url: e.url, fromFolderId: folder.id }, { kind: 'realm', url: e.url, folderId: folder.id }))}
      </div>
    );
  };

  const gap = (index: number) => (
    <RailSlot key={`gap-${index}`} dropId={`gap:${index}`} target={{ kind: 'gap', index }} testId="rail-gap" className={`h-2 w-12 rounded ${drag && hoverGap === index ? 'bg-accent' : ''}`} />
  );

  // Gaps are layout indexes: hidden (offline) items keep their places.
  const items: Array<{ item: LayoutItem; index: number }> = shown.map((item) => ({ item, index: layout.indexOf(item) }));

  return (
    <nav
      aria-label="Servers"
      data-testid="realm-rail"
      className="flex h-full w-[72px] flex-col items-center gap-2 overflow-y-auto bg-bg-sidebar py-3"
      onContextMenu={(event) => {
        event.preventDefault();
        setMenu({ kind: 'blank', x: event.clientX, y: event.clientY });
      }}
    >
      <DndContext sensors={sensors} collisionDetection={railCollisions} onDragStart={onDragStart} onDragMove={onDragMove} onDragOver={onDragMove} onDragEnd={onDragEnd} onDragCancel={endDrag}>
        <div className="relative">
          <button
            type="button"
            onClick={goHome}
            title="Home"
            aria-label="Home"
            aria-current={active === null ? 'true' : undefined}
            className={`flex h-12 w-12 items-center justify-center text-text-primary ${active === null ? 'rounded-2xl bg-accent' : 'rounded-3xl bg-bg-elevated hover:rounded-2xl'}`}
          >
            <svg viewBox="0 0 24 24" width="24" height="24" fill="currentColor" aria-hidden="true">
              <path d="M12 3 2 12h3v8h6v-5h2v5h6v-8h3z" />
            </svg>
          </button>
          {homeUnread > 0 && <span className="absolute -bottom-1 -right-1 min-w-5 rounded-full bg-danger-fill px-1 text-center text-xs font-bold text-white">{badgeText(homeUnread)}</span>}
        </div>
        <div className="h-0.5 w-8 rounded bg-border" />
        {items.map(({ item, index }) => (
          <div key={item.type === 'server' ? `s-${item.url}` : `f-${item.folderId}`} className="flex flex-col items-center">
            {gap(index)}
            {item.type === 'server'
              ? realmButton(byUrl.get(item.url)!, { type: 'server', url: item.url }, { kind: 'realm', url: item.url, folderId: null })
              : folderView(folders.find((f) => f.id === item.folderId)!)}
          </div>
        ))}
        {gap(layout.length)}
      </DndContext>
      <button
        type="button"
        onClick={() => openModal('addServer')}
        title="Add a Server"
        aria-label="Add a Server"
        className="flex h-12 w-12 items-center justify-center rounded-3xl bg-bg-elevated text-2xl text-success hover:rounded-2xl"
      >
        +
      </button>
      {anyOffline && (
        <button
          type="button"
          onClick={() => openModal('offlineServers')}
          title="View Offline Servers"
          aria-label="View Offline Servers"
          className="relative flex h-12 w-12 items-center justify-center rounded-3xl bg-bg-elevated text-text-primary hover:rounded-2xl"
        >
          <span aria-hidden="true">⚠</span>
          <span className="absolute right-0 top-0 h-3 w-3 rounded-full bg-danger" />
        </button>
      )}
      {menu && <RailMenu menu={menu} onClose={() => setMenu(null)} onFolderSettings={setSettingsFor} onEditServerProfile={onEditServerProfile} />}
      {settingsFor && <FolderSettingsDialog folderId={settingsFor} onClose={() => setSettingsFor(null)} />}
    </nav>
  );
}

function FolderMosaic({ entries }: { entries: ServerEntry[] }) {
  const [tiles, setTiles] = useState(() => entries.slice(0, 4).map((e) => e.url));
  const [fading, setFading] = useState<number | null>(null);
  const key = entries.map((e) => e.url).join('\n');

  useEffect(() => {
    const urls = key.split('\n').filter(Boolean);
    if (urls.length <= 4) return;
    const id = setInterval(() => {
      const slot = Math.floor(Math.random() * 4);
      setFading(slot);
      setTimeout(() => {
        setTiles((current) => {
          const hidden = urls.filter((u) => !current.includes(u));
          if (hidden.length === 0) return current;
          const next = [...current];
          next[slot] = hidden[Math.floor(Math.random() * hidden.length)];
          return next;
        });
        setFading(null);
      }, 300);
    }, MOSAIC_ROTATE_MS);
    return () => clearInterval(id);
  }, [key]);

  const byUrl = new Map(entries.map((e) => [e.url, e]));
  return (
    <span className="grid h-10 w-10 grid-cols-2 gap-0.5">
      {tiles.map((url, i) => {
        const e = byUrl.get(url);
        if (!e) return <span key={i} />;
        const src = iconAddress(e);
        return (
          <span
            key={i}
            className={`flex items-center justify-center overflow-hidden rounded bg-bg-hover text-[9px] font-semibold transition-opacity duration-300 ${fading === i ? 'opacity-0' : 'opacity-100'}`}
          >
            {src ? <img src={src} alt="" className="h-full w-full object-cover" draggable={false} /> : realmInitial(e.name)}
          </span>
        );
      })}
    </span>
  );
}

function RailMenu({
  menu,
  onClose,
  onFolderSettings,
  onEditServerProfile,
}: {
  menu: Menu;
  onClose: () => void;
  onFolderSettings: (id: string) => void;
  onEditServerProfile?: (url: string) => void;
}) {
  const store = useServerStore.getState();
  const folders = useServerStore((s) => s.serverFolders);
  const entry = useServerStore((s) => (menu.kind === 'server' ? s.servers.find((e) => e.url === menu.url) : undefined));
  const [submenu, setSubmenu] = useState<'folders' | 'notifications' | null>(null);
  const act = (fn: () => void) => () => {
    fn();
    onClose();
  };
  const item = 'block w-full rounded px-3 py-1.5 text-left text-sm text-text-secondary hover:bg-accent-fill hover:text-white';
  const check = (on: boolean) => (on ? '✓ ' : '');

  let content: ReactNode = null;
  if (menu.kind === 'server' && entry) {
    const url = entry.url;
    content = (
      <>
        <button type="button" className={item} onClick={act(() => void store.markServerAsRead(url))}>
          Mark As Read
        </button>
        <button
          type="button"
          className={item}
          onClick={act(() => {
            void useServerStore.getState().switchServer(url).then(() => {
              if (useServerStore.getState().activeServerUrl === url) useUIStore.getState().setCreateInviteModalOpen(true);
            });
          })}
        >
          Invite Friend
        </button>
        <button type="button" className={item} onClick={(e) => (e.stopPropagation(), setSubmenu(submenu === 'folders' ? null : 'folders'))}>
          Move to Folder
        </button>
        {submenu === 'folders' &&
          folders.map((f) => (
            <button key={f.id} type="button" className={`${item} pl-6`} onClick={act(() => store.addServerToFolder(url, f.id))}>
              {f.name}
            </button>
          ))}
        <button type="button" className={item} onClick={act(() => store.setServerPrefs(url, { muted: !entry.prefs.muted }))}>
          {entry.prefs.muted ? 'Unmute Server' : 'Mute Server'}
        </button>
        <button type="button" className={item} onClick={(e) => (e.stopPropagation(), setSubmenu(submenu === 'notifications' ? null : 'notifications'))}>
          {'Notifications >'}
        </button>
        {submenu === 'notifications' && (
          <>
            <button type="button" className={`${item} pl-6`} onClick={act(() => store.setServerPrefs(url, { badgeMode: 'mentions-only' }))}>
              {check(entry.prefs.badgeMode === 'mentions-only')}Red Numbers Only
            </button>
            <button type="button" className={`${item} pl-6`} onClick={act(() => store.setServerPrefs(url, { badgeMode: 'all' }))}>
              {check(entry.prefs.badgeMode === 'all')}White &amp; Red Numbers
            </button>
            <button type="button" className={`${item} pl-6`} onClick={act(() => store.setServerPrefs(url, { mentionScope: 'everyone' }))}>
              {check(entry.prefs.mentionScope === 'everyone')}Count @everyone
            </button>
            <button type="button" className={`${item} pl-6`} onClick={act(() => store.setServerPrefs(url, { mentionScope: 'user' }))}>
              {check(entry.prefs.mentionScope === 'user')}Only @user/@uuid
            </button>
          </>
        )}
        <button
          type="button"
          className={item}
          onClick={act(() => {
            void useServerStore.getState().switchServer(url).then(() => onEditServerProfile?.(url));
          })}
        >
          Edit Server Profile
        </button>
        <button
          type="button"
          className={`${item} text-danger`}
          onClick={act(() => useUIStore.getState().openModal('leaveServer', { url, name: entry.name, token: entry.token }))}
        >
          Leave Server
        </button>
        <button type="button" className={item} onClick={act(() => void navigator.clipboard?.writeText(hostWithPort(url)).catch(() => {}))}>
          Copy Server IP + Port
        </button>
      </>
    );
  } else if (menu.kind === 'folder') {
    const id = menu.folderId;
    content = (
      <>
        <button type="button" className={item} onClick={act(() => void store.markFolderAsRead(id))}>
          Mark Folder as Read
        </button>
        <button type="button" className={item} onClick={act(() => onFolderSettings(id))}>
          Folder Settings
        </button>
        <button type="button" className={item} onClick={act(() => store.collapseAllFolders())}>
          Close All Folders
        </button>
      </>
    );
  } else if (menu.kind === 'blank') {
    content = (
      <button type="button" className={item} onClick={act(() => onFolderSettings(newEmptyFolder()))}>
        New Folder
      </button>
    );
  }
  if (!content) return null;
  return (
    <div
      role="menu"
      className="fixed z-50 min-w-52 rounded-md border border-border bg-bg-elevated p-1 shadow-xl"
      ref={insideWindowAt(menu.x, menu.y)} style={{ left: menu.x, top: menu.y }}
      onClick={(event) => event.stopPropagation()}
    >
      {content}
    </div>
  );
}

/** An empty folder at the end of the layout; answers its id. */
function newEmptyFolder(): string {
  const s = useServerStore.getState();
  const id = s.createFolder([]);
  // An empty folder lives until its settings close without realms; the sanitiser drops it on the next load.
  return id;
}

/**
 * A place on the rail: a drop target, and for realms and folders also the
 * handle that picks them up (wrapping their button, which keeps its clicks and keys).
 */
function RailSlot({ dropId, target, dragId, item, className, testId, children }: { dropId: string; target: RailTarget; dragId?: string; item?: DragItem; className: string; testId?: string; children?: ReactNode }) {
  const { attach, handleProps, style } = useDragHandle(dragId ?? `none:${dropId}`, item ?? {}, !item);
  const { setNodeRef: attachDrop } = useDroppable({ id: dropId, data: target });
  return (
    <div
      ref={(el) => {
        attach(el);
        attachDrop(el);
      }}
      data-testid={testId}
      className={className}
      {...handleProps}
      style={style}
    >
      {children}
    </div>
  );
}
