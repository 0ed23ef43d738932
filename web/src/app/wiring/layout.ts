import { TEST_HOOKS } from '../TestMount';
import { installGlobalKeyHandler, registerKeybindServices } from '../../keybinds';
import { channelRights, permissionViewOf, useViewAsStore } from '../../permissions';
import { clearRejoinRecord } from '../../realtime/rejoin';
import { socketRegistry } from '../../realtime/socketRegistry';
import { room } from '../../realtime/rooms';
import { useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { markChannelRead } from '../../channels/read';
import { useChannelStore } from '../../channels/store';
import { useMessageStore } from '../../messages/realm';
import type { RealmMessage } from '../../messages/model';
import { useServerStore } from '../../realms/store';
import { useUIStore, type RealtimeReconnectPrompt } from '../../layout/store';
import { layoutServices, registerLayoutServices } from '../../components/layout/services';
import { pinRecordOf } from '../../components/layout/drawerRules';
import type { PinRecord } from '../../components/layout/services';
import { own } from '../../lib/own';
import { startMessageRealtime } from '../../messages/realmEvents';
import type { MainLayoutWiring } from '../../components/layout/MainLayout';
import { installRealtimeUnload } from '../../realtime/connections/unload';
import { installBotLayout } from './bots';
import { installDirectChatLayout } from './dms';
import { installFriendsLayout } from './friends';
import { installThreadLayout } from './threads';
import { installMembers } from '../../members/install';
import { installVoice } from './voice';
import { installTheater } from './theater';
import { installCallLayout } from './calls';

// The one place where the key handler and the layout's dialogs meet the
// feature stores: realms, channels and messages. Mounted by the main layout,
// undone when it unmounts. Voice, direct chats and threads are not here yet;
// their hooks keep answering "nothing there".

declare global {
  interface Window {
    /** Browser tests' build only: opens the layout's dialogs before the views that open them exist. */
    __vantoriaLayoutTest?: {
      openModal: (id: string, data?: unknown) => void;
      closeModal: () => void;
      openDrawer: (id: string) => void;
      /** the user's own status, as the status picker sets it */
      setStatus: (status: string) => void;
      /** puts a record in place of a loaded message that no row can draw (reading its author throws) */
      breakMessage: (channelId: string, messageId: string) => void;
      /** the open dialog's data */
      modalData: () => unknown;
    };
  }
}

const isCentral = () => useAuthStore.getState().user?.accountType === 'central';

/** Channels a media item can be forwarded to: those that carry messages. */
const FORWARD_CHANNEL_TYPES = new Set(['basic', 'text', 'media', 'announcement']);

/** Fills the key handler's and the layout's hooks from the stores; answers the undo. */
export function registerStores(): () => void {
  const unregisterKeys = registerKeybindServices({
    realms: () => useServerStore.getState().servers.map((s) => s.url),
    activeRealm: () => useServerStore.getState().activeServerUrl,
    switchRealm: (url) => void useServerStore.getState().switchServer(url),
    goHome: () => useServerStore.getState().goHome(),
    isCentralAccount: isCentral,
    markRealmRead: (url) => void useServerStore.getState().markServerAsRead(url).catch(() => {}),
    activeChannelId: () => useChannelStore.getState().activeChannelId,
    channels: () => {
      const s = useChannelStore.getState();
      return s.channels.map((c) => ({ id: c.id, unreadCount: own(s.unreadByChannel, c.id) ?? 0, mentionCount: own(s.mentionByChannel, c.id) ?? 0 }));
    },
    setActiveChannel: (id) => useChannelStore.getState().setActiveChannel(id),
    markChannelRead,
    markAllChannelsRead: () => {
      for (const c of useChannelStore.getState().channels) markChannelRead(c.id);
    },
  });

  const unregisterLayout = registerLayoutServices({
    realmBase: realmInView,
    realmName: () => {
      const url = realmInView();
      return useServerStore.getState().servers.find((s) => s.url === url)?.name ?? useAuthStore.getState().serverInfo?.name ?? '';
    },
    realmIcon: () => {
      const url = realmInView();
      return useServerStore.getState().servers.find((s) => s.url === url)?.icon ?? null;
    },
    activeChannelId: () => useChannelStore.getState().activeChannelId,
    deleteMessage: (id) => useMessageStore.getState().requestDelete(id),
    fetchPins: async (channelId) => {
      await useMessageStore.getState().fetchPins(channelId);
      const list = own(useMessageStore.getState().pinsByChannel, channelId) ?? [];
      return list.map((p) => pinRecordOf(p as Record<string, unknown>)).filter((p): p is PinRecord => p !== null);
    },
    unpin: (channelId, messageId) => useMessageStore.getState().unpinMessage(channelId, messageId),
    canPin: (channelId) => {
      const channel = useChannelStore.getState().channels.find((c) => c.id === channelId) ?? null;
      return channelRights(permissionViewOf(useAuthStore.getState().user), channel).canPin;
    },
    setPinned: (channelId, messageId, pinned) =>
      pinned ? useMessageStore.getState().pinMessage(channelId, messageId) : useMessageStore.getState().unpinMessage(channelId, messageId),
    forwardTargets: () => ({
      channels: useChannelStore
        .getState()
        .channels.filter((c) => FORWARD_CHANNEL_TYPES.has(String(c.type)))
        .map((c) => ({ id: c.id, name: c.name })),
      dms: [],
    }),
    forwardToChannel: async (channelId, media) => {
      // a send without a connection is reported, never shown as forwarded
      if (!useMessageStore.getState().forwardMedia(channelId, media.url, { serverName: media.realmName, at: media.at })) {
        throw new Error('Not connected');
      }
    },
    // the settings dialog picks its first tab from `initialTab`
    openSettings: (tab) => useUIStore.getState().openModal('profileSettings', { initialTab: tab }),
    addRealmFromInvite: (url, code) => useServerStore.getState().addServer(url, { inviteCode: code }),
    onRealmEvent: (event, handler) => {
      // follows the realm in view: listens on whichever socket is active when the event comes
      let socket = socketRegistry.get(realmInView());
      socket?.on(event, handler);
      const follow = setInterval(() => {
        const next = socketRegistry.get(realmInView());
        if (next === socket) return;
        socket?.off(event, handler);
        socket = next;
        socket?.on(event, handler);
      }, 1000);
      return () => {
        clearInterval(follow);
        socket?.off(event, handler);
      };
    },
  });

  // The view-as session follows the realm in view too: switching realms ends one started elsewhere.
  const syncViewAs = () => useViewAsStore.getState().syncFromUser({ serverUrl: realmInView(), user: useAuthStore.getState().user });
  const stopRealm = useServerStore.subscribe((s, prev) => s.activeServerUrl !== prev.activeServerUrl && syncViewAs());
  const stopSession = useAuthStore.subscribe((s, prev) => s.serverUrl !== prev.serverUrl && syncViewAs());
  syncViewAs();

  return () => {
    unregisterKeys();
    unregisterLayout();
    stopRealm();
    stopSession();
  };
}

/** The global key handler (and the browser tests' layout hooks), for as long as the layout is mounted. */
function installLayoutKeys(): () => void {
  const stopKeys = installGlobalKeyHandler();
  if (TEST_HOOKS) {
    window.__vantoriaLayoutTest = {
      openModal: (id, data) => useUIStore.getState().openModal(id, data),
      closeModal: () => useUIStore.getState().closeModal(),
      openDrawer: (id) => useUIStore.getState().openDrawer(id),
      setStatus: (status) => useAuthStore.getState().updateUser({ status }),
      modalData: () => useUIStore.getState().modalData,
      breakMessage: (channelId, messageId) =>
        useMessageStore.setState((s) => {
          const list = own(s.messagesByChannel, channelId) ?? [];
          const broken = (m: RealmMessage): RealmMessage =>
            Object.defineProperty({ ...m }, 'username', {
              get: () => {
                throw new Error('unreadable message');
              },
            });
          return { messagesByChannel: { ...s.messagesByChannel, [channelId]: list.map((m) => (m.id === messageId ? broken(m) : m)) } };
        }),
    };
  }
  return () => {
    stopKeys();
    if (TEST_HOOKS) delete window.__vantoriaLayoutTest;
  };
}

/** What the connection banner's "Reconnect" and "Its Good" do. */
export const connectionBannerActions = {
  onReconnect: (prompt: RealtimeReconnectPrompt) => {
    if (prompt.kind === 'voice') layoutServices().joinVoice(prompt.channelId, { allowNoMicrophone: false });
    else room('joinTheater', prompt.serverUrl, prompt.channelId, prompt.channelName ?? null);
  },
  onForget: (kind: RealtimeReconnectPrompt['kind']) => clearRejoinRecord(kind),
};

function all(undos: Array<() => void>): () => void {
  return () => {
    for (const undo of undos.reverse()) undo();
  };
}

/**
 * Wired while the main layout is mounted: the key handler, the realm message
 * listeners, the key handler's and dialogs' stores, and the unload's realm hooks.
 */
function wireMainLayout(): () => void {
  return all([
    installLayoutKeys(),
    // channels and messages follow the realm registry and its sockets
    startMessageRealtime(),
    registerStores(),
    installRealtimeUnload(),
    installThreadLayout(),
    installVoice(),
    installDirectChatLayout(),
    installBotLayout(),
    installTheater(),
    installCallLayout(),
    installFriendsLayout(),
    installMembers(),
  ]);
}

/** What the main layout is given by the wiring root (it loads with the session's features). */
export const mainLayoutWiring: MainLayoutWiring = { wire: wireMainLayout, bannerActions: connectionBannerActions };
