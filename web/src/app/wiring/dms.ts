import { AUTH_BASE } from '../../api/config';
import { layoutServices, registerLayoutServices } from '../../components/layout/services';
import { playEventSound } from '../../lib/eventSounds';
import { EV } from '../../realtime/events';
import { listenAll, type Listenable } from '../../realtime/listenAll';
import { socketRegistry } from '../../realtime/socketRegistry';
import { useAuthStore } from '../../auth/store';
import { registerLogoutReset } from '../../realms/hooks';
import { emitCentral, useDirectChatStore } from '../../dms/store';
import { useGroupChatStore } from '../../dms/groups';
import { onCentralConnect } from '../../realtime/connections/centralConnection';

// Direct chats plugged into the central connection, the sign-out and the
// layout's forward dialog. Started per central session, never for a local
// account (no database, no central call).

const field = (payload: unknown, key: string): unknown =>
  typeof payload === 'object' && payload !== null && Object.hasOwn(payload, key) ? (payload as Record<string, unknown>)[key] : undefined;

function centralHandlers() {
  const store = () => useDirectChatStore.getState();
  const groups = () => useGroupChatStore.getState();
  return {
    [EV.dmMessage]: (payload: unknown) => {
      void store()
        .handleIncomingMessage(payload)
        .then((message) => {
          const me = useAuthStore.getState().user?.id;
          if (!message || message.senderId === String(me)) return;
          emitCentral(EV.dmDelivered, { messageId: message.id });
          const s = store();
          if (message.messageType === 'system') return;
          const inView = s.dmViewOpen && s.activeConversationId === message.conversationId;
          playEventSound(inView ? 'dm-message-current' : 'dm-message-other');
          if (inView) void s.markAsRead(message.conversationId);
        })
        .catch((error) => console.warn('[DM Store] incoming message failed:', error));
    },
    [EV.dmDeliveryAck]: (payload: unknown) => store().handleDeliveryAck(field(payload, 'messageId')),
    [EV.dmSent]: (payload: unknown) => {
      if (field(payload, 'delivered') === true) store().handleDeliveryAck(field(payload, 'messageId'));
    },
    [EV.dmReactionUpdate]: (payload: unknown) => store().applyReactionUpdate(field(payload, 'messageId'), field(payload, 'reactions')),
    [EV.dmMessageUpdate]: (payload: unknown) => void store().handleMessageUpdate(payload).catch(() => {}),
    [EV.dmMessageDelete]: (payload: unknown) => store().removeMessageLocal(field(payload, 'messageId')),
    [EV.dmPinUpdate]: (payload: unknown) => store().handleDmPinUpdate(payload),
    [EV.dmMessagePublished]: (payload: unknown) => store().publishScheduledDM(field(payload, 'id')),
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
    [EV.gcMessage]: (payload: unknown) => void groups().handleIncomingMessage(payload),
    [EV.gcMessageUpdate]: (payload: unknown) => void groups().handleMessageUpdate(payload).catch(() => {}),
    [EV.gcMessageDelete]: (payload: unknown) => groups().handleMessageDelete(payload),
    [EV.gcReactionUpdate]: (payload: unknown) => groups().handleReactionUpdate(payload),
    [EV.gcMessagePublished]: (payload: unknown) => groups().publishScheduledGC(payload),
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
