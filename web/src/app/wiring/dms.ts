import { AUTH_BASE } from '../../api/config';
import { layoutServices, registerLayoutServices } from '../../components/layout/services';
import { EV } from '../../realtime/events';
import { listenAll, type Listenable } from '../../realtime/listenAll';
import { socketRegistry } from '../../realtime/socketRegistry';
import { registerLogoutReset } from '../../realms/hooks';
import { directTimeline, useDirectChatStore } from '../../dms/store';
import { DIRECT_MESSAGE_EVENTS } from '../../messages/direct';
import { GROUP_MESSAGE_EVENTS } from '../../messages/group';
import { groupTimeline, useGroupChatStore } from '../../dms/groups';
import { onCentralConnect } from '../../realtime/connections/centralConnection';

// Direct chats plugged into the central connection, the sign-out and the
// layout's forward dialog. Started per central session, never for a local
// account (no database, no central call).

const field = (payload: unknown, key: string): unknown =>
  typeof payload === 'object' && payload !== null && Object.hasOwn(payload, key) ? (payload as Record<string, unknown>)[key] : undefined;

function centralHandlers() {
  const store = () => useDirectChatStore.getState();
  const groups = () => useGroupChatStore.getState();
  // the messages' events go to their timelines, applied in batches and in their order
  const messages: Record<string, (payload: unknown) => void> = {};
  for (const event of DIRECT_MESSAGE_EVENTS) messages[event] = (payload) => directTimeline.receive(event, payload);
  for (const event of GROUP_MESSAGE_EVENTS) messages[event] = (payload) => groupTimeline.receive(event, payload);
  return {
    ...messages,
    [EV.dmPinUpdate]: (payload: unknown) => store().handleDmPinUpdate(payload),
    [EV.dmTypingStart]: (payload: unknown) => store().setTyping(field(payload, 'userId'), true),
    [EV.dmTypingStop]: (payload: unknown) => store().setTyping(field(payload, 'userId'), false),
    [EV.dmRetentionRequest]: (payload: unknown) => store().handleRetentionRequest(payload),
    [EV.dmRetentionResponse]: (payload: unknown) => store().handleRetentionResponse(payload),
    [EV.gcListUpdate]: (payload: unknown) => groups().handleListUpdate(payload),
    [EV.gcRemoved]: (payload: unknown) => groups().handleRemoved(payload),
    [EV.gcRetentionUpdate]: (payload: unknown) => groups().handleRetentionUpdate(payload),
    [EV.gcKeyRotated]: (payload: unknown) => groups().handleKeyRotated(payload),
    [EV.gcMemberAdded]: (payload: unknown) => groups().handleMemberMutation(payload),
    [EV.gcMemberRemoved]: (payload: unknown) => groups().handleMemberMutation(payload),
    [EV.gcTypingStart]: (payload: unknown) => groups().handleTyping(payload, true),
    [EV.gcTypingStop]: (payload: unknown) => groups().handleTyping(payload, false),
  };
}

/** Page-long: start on every central connect, the socket's events, and the sign-out reset. */
export function installDirectChats(): () => void {
  let unlisten: (() => void) | null = null;
  let wired: unknown = null;
  const undoConnect = onCentralConnect(({ reconnect }) => {
    const socket = socketRegistry.get(AUTH_BASE);
    if (socket && socket !== wired) {
      unlisten?.();
      unlisten = listenAll(socket as unknown as Listenable, centralHandlers());
      wired = socket;
    }
    void useGroupChatStore.getState().loadGroups();
    const s = useDirectChatStore.getState();
    if (!s.initialized) {
      void s.init().catch((error) => console.warn('[DM Store] start failed:', error));
      return;
    }
    if (!reconnect) return;
    // what happened while the connection was down
    void s.loadConversations();
    if (s.activeConversationId) void s.loadMessages(s.activeConversationId).catch(() => {});
  });
  const undoReset = registerLogoutReset('direct-chats', () => {
    unlisten?.();
    unlisten = null;
    wired = null;
    useDirectChatStore.getState().reset();
    useGroupChatStore.getState().reset();
  });
  return () => {
    undoReset();
    undoConnect();
    unlisten?.();
  };
}

/** While the main layout is mounted: the forward dialog's conversations. */
export function installDirectChatLayout(): () => void {
  // the channels come from whoever answers them before this part
  const before = layoutServices().forwardTargets;
  return registerLayoutServices({
    forwardTargets: () => ({
      channels: before().channels,
      dms: useDirectChatStore
        .getState()
        .conversations.filter((c) => c.otherUserId)
        .map((c) => ({ userId: c.otherUserId!, username: c.otherDisplayName ?? c.otherUsername ?? c.otherUserId! })),
    }),
    // a failure raises, so the dialog stays open with its reason
    forwardToDm: async (userId, text) => {
      const sent = await useDirectChatStore.getState().sendMessage(userId, text);
      if (!sent) throw new Error('Nothing to forward');
    },
  });
}
