import type { Socket } from 'socket.io-client';
import { createRealmClient, currentPageProtocol } from '../../api/realm';
import { isPlainObject } from '../../lib/storage';
import { useAuthStore } from '../../auth/store';
import { realmIdentityOf } from '../../auth/authRules';
import { activeRealmHooks } from '../../realms/hooks';
import { useServerStore } from '../../realms/store';
import { SERVER_TEXTS } from '../../realms/texts';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { EV, REALM_MEMBERSHIP_ENDED } from '../events';
import { clearRejoinRecord, matchRejoinRecord, readRejoinRecord, saveRejoinRecord } from '../rejoin';
import { room } from '../rooms';
import { emitWithAck, socketRegistry } from '../socketRegistry';
import { listenAll, type Listenable } from '../listenAll';

// The connection of the realm in view: its status for the page, the rooms
// and identity refresh on every connect, the restart bar after a server-side
// close, kicks and lost memberships, and the rejoin of a voice or theater
// channel after a drop or a reload.

export const RESTART_RECONNECT_MS = 10_000;
export const REJOIN_CHECK_MS = 10_000;

interface Target {
  url: string | null;
  token: string | null;
  central: boolean;
}

function currentTarget(): Target {
  const auth = useAuthStore.getState();
  const central = auth.user?.accountType === 'central';
  if (central) {
    const s = useServerStore.getState();
    const entry = s.servers.find((e) => e.url === s.activeServerUrl);
    return { url: entry?.url ?? null, token: entry?.token ?? null, central };
  }
  return { url: auth.serverUrl, token: auth.token, central };
}

const ui = () => useUIStore.getState();
const realmStatus = (url: string, status: 'connected' | 'reconnecting' | 'disconnected' | 'idle') =>
  useServerStore.getState().setServerStatus(url, status);

/** The id the rejoin record is kept under: the realm's own id of a central user, else the session user's. */
export function rejoinUserId(): string | null {
  const user = useAuthStore.getState().user;
  const id = user?.serverUserId ?? user?.id;
  return id === undefined || id === null ? null : String(id);
}

/** GET "/api/auth/me" of the realm: a fresh token and the user's realm fields. Errors are ignored. */
export async function refreshRealmIdentity(url: string, token: string): Promise<void> {
  try {
    const { data } = await createRealmClient(url, token).get('/api/auth/me');
    const identity = realmIdentityOf(data);
    if (!identity) return;
    useAuthStore.getState().applyServerAuthRefresh({ serverUrl: url, token: identity.token, user: identity.user });
  } catch {
    // the identity is refreshed at the next connect
  }
}

/** On a drop: remember the voice (else theater) channel of this realm and clean it up. */
export function saveRejoinOnDrop(url: string): void {
  const keep = useSettingsStore.getState().reconnectToRealtimeChannels;
  const userId = rejoinUserId();
  const voice = room('voiceChannel');
  if (voice && voice.serverUrl === url) {
    if (keep) saveRejoinRecord({ kind: 'voice', serverUrl: url, channelId: voice.channelId, channelName: voice.channelName, userId });
    room('cleanupVoice');
    return;
  }
  const theater = room('theaterChannel');
  if (theater && theater.serverUrl === url) {
    if (keep) saveRejoinRecord({ kind: 'theater', serverUrl: url, channelId: theater.channelId, channelName: theater.channelName, userId });
    room('cleanupTheater');
  }
}

function inRecordedChannel(kind: 'voice' | 'theater', url: string, channelId: string): boolean {
  const current = kind === 'voice' ? room('voiceChannel') : room('theaterChannel');
  return !!current && current.serverUrl === url && current.channelId === channelId && !('pending' in current && current.pending);
}

/** Offers the channel of the rejoin record again; raises the prompt when the join did not happen within 10 s. */
export function checkRejoin(url: string, timers: { set: typeof setTimeout } = { set: setTimeout }): ReturnType<typeof setTimeout> | null {
  if (!useSettingsStore.getState().reconnectToRealtimeChannels) {
    clearRejoinRecord();
    ui().clearRealtimeReconnectPrompt();
    return null;
  }
  const record = matchRejoinRecord(url, rejoinUserId());
  if (!record) {
    ui().clearRealtimeReconnectPrompt();
    return null;
  }
  if (inRecordedChannel(record.kind, url, record.channelId)) {
    ui().clearRealtimeReconnectPrompt();
    return null;
  }
  const handle = timers.set(() => {
    const again = readRejoinRecord();
    if (again && again.kind === record.kind && again.channelId === record.channelId && inRecordedChannel(record.kind, url, record.channelId)) {
      ui().clearRealtimeReconnectPrompt();
      return;
    }
    ui().setRealtimeReconnectPrompt({
      kind: record.kind,
      serverUrl: record.serverUrl,
      channelId: record.channelId,
      ...(record.channelName !== null ? { channelName: record.channelName } : {}),
    });
  }, REJOIN_CHECK_MS);
  if (record.kind === 'voice') {
    if (!room('voiceChannel')) room('joinVoice', url, record.channelId, record.channelName);
  } else if (!room('theaterChannel')) {
    room('joinTheater', url, record.channelId, record.channelName);
  }
  return handle;
}

/**
 * Runs the connection of the realm in view until the returned function is
 * called; follows the registry's active realm (central) or the session's
 * realm (local) as they change.
 */
export function startActiveRealmConnection(): () => void {
  let detach: (() => void) | null = null;
  let shown: string | null = null;
  let shownWithToken = false;

  function attach(target: Target): void {
    detach?.();
    detach = null;
    shown = target.url;
    shownWithToken = target.token !== null;
    const { url, token } = target;

    if (url && currentPageProtocol() === 'https:' && url.startsWith('http://')) {
      ui().setConnectionStatus('disconnected');
      realmStatus(url, 'disconnected');
      socketRegistry.setActiveUrl(null);
      return;
    }
    if (!url || !token) {
      socketRegistry.setActiveUrl(null);
      ui().setConnectionStatus('disconnected');
      return;
    }

    socketRegistry.setActiveUrl(url);
    const existing = socketRegistry.get(url);
    const socket: Socket = existing?.connected ? existing : socketRegistry.connect(url, token);
    socket.emit(EV.clientForeground);
    // Every other realm of the registry with a socket now runs in the background.
    for (const other of useServerStore.getState().servers) {
      if (other.url !== url) socketRegistry.get(other.url)?.emit(EV.clientBackground);
    }
    if (!socket.connected) {
      ui().setConnectionStatus('reconnecting');
      realmStatus(url, 'reconnecting');
    }

    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (fn: () => void, ms: number) => {
      const handle = setTimeout(() => {
        timers.delete(handle);
        fn();
      }, ms);
      timers.add(handle);
      return handle;
    };

    const onConnected = (realConnect: boolean) => {
      ui().setConnectionStatus('connected');
      ui().setServerRestartPending(false);
      realmStatus(url, 'connected');
      const channelId = room('activeChannelId');
      if (channelId) socket.emit(EV.channelJoin, channelId);
      const threadId = room('activeThreadId');
      if (threadId) socket.emit(EV.threadJoin, threadId);
      try {
        activeRealmHooks().reloadMembers?.();
      } catch {
        // the member list loads later
      }
      void emitWithAck<{ rooms?: unknown }>(socket, EV.voiceRoomsGet, undefined).then((a) => {
        if (a && 'rooms' in a) room('voiceRooms', url, a.rooms);
      });
      void emitWithAck<{ rooms?: unknown }>(socket, EV.theaterRoomsGet, undefined).then((a) => {
        if (a && 'rooms' in a) room('theaterRooms', url, a.rooms);
      });
      void refreshRealmIdentity(url, currentTarget().token ?? token);
      checkRejoin(url, { set: ((fn: () => void, ms: number) => later(fn, ms)) as typeof setTimeout });
      if (realConnect) room('reloadBots', url);
    };

    const onConnect = () => onConnected(true);
    const onDisconnect = (reason: string) => {
      if (reason === 'io client disconnect') {
        realmStatus(url, 'idle');
        ui().setConnectionStatus('reconnecting');
        return;
      }
      saveRejoinOnDrop(url);
      ui().setConnectionStatus('disconnected');
      realmStatus(url, 'disconnected');
      if (reason === 'io server disconnect') {
        ui().setServerRestartPending(true);
        later(() => {
          if (!socket.connected) socket.connect();
        }, RESTART_RECONNECT_MS);
      }
    };
    const onAttempt = () => {
      ui().setConnectionStatus('reconnecting');
      realmStatus(url, 'reconnecting');
    };
    const onConnectError = (err: Error) => {
      if (!(REALM_MEMBERSHIP_ENDED as readonly string[]).includes(err?.message)) {
        // A handshake the realm refused (say, while it restarts) is not tried
        // again by the socket itself: without this the page stayed offline.
        if (socket.active === false) {
          later(() => {
            if (!socket.connected && !socket.active) socket.connect();
          }, RESTART_RECONNECT_MS);
        }
        return;
      }
      clearRejoinRecord();
      ui().clearRealtimeReconnectPrompt();
      if (useAuthStore.getState().user?.accountType === 'central') useServerStore.getState().removeServer(url);
      else useAuthStore.getState().logout();
    };
    const onKicked = (payload: unknown) => {
      const p = isPlainObject(payload) ? payload : {};
      clearRejoinRecord();
      ui().clearRealtimeReconnectPrompt();
      if (p.removeServer === true && useAuthStore.getState().user?.accountType === 'central') {
        useServerStore.getState().removeServer(url);
      }
      ui().setConnectionStatus('disconnected');
      const message = typeof p.message === 'string' && p.message.trim() !== '' ? p.message.trim() : SERVER_TEXTS.kicked;
      try {
        window.alert(message);
      } catch {
        // no alert in this page
      }
    };
    const onServerInfo = (payload: unknown) => {
      // the registry takes only the fields of the right kind
      if (isPlainObject(payload)) useServerStore.getState().applyServerInfo(url, payload);
    };
    const onPermissionsChanged = () => {
      void refreshRealmIdentity(url, currentTarget().token ?? token);
      try {
        activeRealmHooks().reloadMembers?.();
        activeRealmHooks().reloadChannels?.();
      } catch {
        // reloaded at the next change
      }
    };
    const onJoinFailed = (payload: unknown) => {
      const record = readRejoinRecord();
      const channelId = isPlainObject(payload) ? payload.channelId : undefined;
      if (record?.kind === 'voice' && record.serverUrl === url && (channelId === undefined || String(channelId) === record.channelId)) {
        ui().setRealtimeReconnectPrompt({
          kind: 'voice',
          serverUrl: url,
          channelId: record.channelId,
          ...(record.channelName !== null ? { channelName: record.channelName } : {}),
        });
        clearRejoinRecord('voice');
      } else {
        ui().clearRealtimeReconnectPrompt();
      }
    };
    const onBotCommandsUpdated = () => room('botCommandsUpdated', url);
    const botEvent = (event: string) => (payload: unknown) => room('botEvent', url, event, payload);
    const onForceDisconnect = () => {
      clearRejoinRecord('voice');
      ui().clearRealtimeReconnectPrompt();
    };

    // the socket's typed listeners take the untyped table
    const unlisten = listenAll(socket as unknown as Listenable, {
      connect: onConnect,
      disconnect: onDisconnect,
      connect_error: onConnectError,
      [EV.serverKicked]: onKicked,
      [EV.serverInfo]: onServerInfo,
      [EV.permissionsChanged]: onPermissionsChanged,
      [EV.voiceJoinFailed]: onJoinFailed,
      [EV.voiceForceDisconnect]: onForceDisconnect,
      [EV.botsCommandsUpdated]: onBotCommandsUpdated,
      [EV.botEphemeral]: botEvent(EV.botEphemeral),
      [EV.botDm]: botEvent(EV.botDm),
      [EV.interactionFailed]: botEvent(EV.interactionFailed),
    });
    socket.io.on('reconnect_attempt', onAttempt);
    if (socket.connected) onConnected(false);

    detach = () => {
      for (const handle of timers) clearTimeout(handle);
      timers.clear();
      unlisten();
      socket.io.off('reconnect_attempt', onAttempt);
    };
  }

  // A new realm in view (or its first token) starts over; a refreshed token
  // of the same realm goes out with the next handshake by itself.
  const follow = () => {
    const target = currentTarget();
    if (target.url === shown && (target.token !== null) === shownWithToken) return;
    attach(target);
  };
  attach(currentTarget());
  const unsubServers = useServerStore.subscribe(follow);
  const unsubAuth = useAuthStore.subscribe(follow);

  return () => {
    unsubServers();
    unsubAuth();
    detach?.();
    detach = null;
  };
}
