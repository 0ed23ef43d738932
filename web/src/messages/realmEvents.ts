import * as v from 'valibot';
import { plainObject } from '../api/schemas';
import { readStored } from '../lib/schema';
import { isPlainObject } from '../lib/storage';
import { createHookSlots } from '../lib/hookSlots';
import { useViewAsStore } from '../permissions/viewAs';
import { EV } from '../realtime/events';
import { setRealtimeRoomHooks } from '../realtime/rooms';
import { socketRegistry } from '../realtime/socketRegistry';
import { useAuthStore } from '../auth/store';
import { listenAll } from '../realtime/listenAll';
import { realmInView, type SocketLike } from '../realms/port';
import { useChannelStore } from '../channels/store';
import { markChannelReadSoon, resetReadMarks } from '../channels/read';
import { createBurstTracker, isPending, mentionAliasOf, mentionOf, newestOf, positionOf } from './timeline';
import { userRealmId } from './identity';
import { QUEUE_FALLBACK_MS } from './batching';
import { createTimelineStore, type TimelineEvent } from './timelineStore';
import { channelWithNewest, readMessage, useMessageStore } from './realm';
import { useMembersStore } from '../members/store';
import type { RealmMessage, SendOptions } from './model';
import { registerLogoutReset, registerRealmBoundStore, setActiveRealmHooks, type RealmSnapshot } from '../realms/hooks';
import { useServerStore } from '../realms/store';
import { own } from '../lib/own';

// The real-time side of channels and messages: the realm-in-view socket's
// list, message and typing events, history fetched again after a reconnect,
// the realm-switch snapshots, and the "message:new" of background realms.

/** Messages a background realm keeps per channel; older pages load again on demand. */
export const BACKGROUND_KEEP = 300;

export type MessageSound =
  | 'message-everyone'
  | 'message-mention'
  | 'message-in-server'
  | 'message-in-channel'
  | 'typing'
  | 'channel-created'
  | 'channel-deleted'
  | 'category-created'
  | 'category-deleted';

/** The sounds that apply to an event, best first: the sound feature plays the first whose switch is on. */
type SoundChoices = readonly MessageSound[];
const soundHooks = createHookSlots<{ play: ((choices: SoundChoices) => void) | null }>({ play: null });
/** The notification feature plays the chosen sounds; answers the undo. */
export const setMessageSoundHook = (play: (choices: SoundChoices) => void): (() => void) => soundHooks.install({ play });
const soundHook = (choices: SoundChoices): void => {
  if (choices.length === 0) return;
  try {
    soundHooks.current().play?.(choices);
  } catch {
    // a sound never stops a message
  }
};

const burst = createBurstTracker();

function mentionPrefs(realmUrl: string | null) {
  const auth = useAuthStore.getState();
  const entry = useServerStore.getState().servers.find((s) => s.url === realmUrl);
  const alias = mentionAliasOf(entry?.info?.mentionAlias ?? auth.serverInfo?.mentionAlias);
  return { alias, scope: entry?.prefs.mentionScope ?? 'everyone', username: auth.user?.username ?? '', accountId: String(auth.user?.id ?? '') };
}

/** "message:new" on the realm in view. */
export function onMessageNew(raw: unknown): void {
  applyNewMessages([raw]);
}

/**
 * Several "message:new" of the realm in view, in their order: merged into the
 * store as one change, then counted and sounded one by one. The open channel
 * is marked read once for the whole batch.
 */
export function applyNewMessages(raws: readonly unknown[]): void {
  const store = useMessageStore.getState();
  const merged: RealmMessage[] = [];
  let run: RealmMessage[] = [];
  // a message that is already there (sent twice, or brought by a page first) is no new message
  const seen = new Set<string>();
  const known = (m: RealmMessage) => {
    const key = `${m.thread_id ?? ''}|${m.channel_id}|${m.id}`;
    if (seen.has(key)) return true;
    seen.add(key);
    const s = useMessageStore.getState();
    const list = m.thread_id ? own(s.messagesByThread, String(m.thread_id)) : own(s.messagesByChannel, String(m.channel_id));
    return !!list && positionOf(list, String(m.id)) >= 0;
  };
  for (const raw of raws) {
    const m = readMessage(raw);
    if (!m) continue;
    const channelId = String(m.channel_id);
    if ((own(useMessageStore.getState().scheduledByChannel, channelId) ?? []).some((s) => s.id === String(m.id))) {
      // keeps the order: what came before it is in the list first
      if (run.length) store.addMessages(run);
      run = [];
      store.publishScheduledMessage(String(m.id), channelId, m);
      continue;
    }
    if (!known(m)) merged.push(m);
    run.push(m);
  }
  if (run.length) store.addMessages(run);
  // channels not in view keep only their newest messages, as a background realm's do
  const active = useChannelStore.getState().activeChannelId;
  const touched = new Set(merged.filter((m) => !m.thread_id).map((m) => String(m.channel_id)));
  for (const channelId of touched) if (channelId !== active) realmTimeline.trim(channelId, BACKGROUND_KEEP, 2 * BACKGROUND_KEEP);
  const readNow = new Set<string>();
  for (const m of merged) noteIncoming(m, readNow);
  for (const channelId of readNow) markChannelReadSoon(channelId);
}

/** Unread counts and sounds of one incoming message; the open channel at its bottom goes into `readNow` instead. */
function noteIncoming(m: RealmMessage, readNow: Set<string>): void {
  const channelId = String(m.channel_id);
  const auth = useAuthStore.getState();
  const url = realmInView();
  if (!auth.user || String(m.user_id) === userRealmId(url) || m.message_type === 'system' || m.thread_id) return;
  const followUp = burst({ ...m, channel_id: channelId });
  const prefs = mentionPrefs(url);
  const mention = mentionOf(m.content ?? '', prefs.username, prefs.accountId, prefs.alias, prefs.scope);
  const channels = useChannelStore.getState();
  const active = channels.activeChannelId === channelId;
  if (active && own(channels.atBottomByChannel, channelId)) {
    readNow.add(channelId);
  } else if (!followUp) {
    channels.incrementUnread(channelId, auth.user.accountType === 'central' ? false : mention.mention);
  }
  if (followUp || channels.channels.find((c) => c.id === channelId)?.type === 'theater') return;
  const hidden = typeof document !== 'undefined' && (document.hidden || !document.hasFocus());
  soundHook(messageSoundChoices(mention, active, hidden));
}

/** The sounds a message may play, best first; the first whose switch is on plays. */
export function messageSoundChoices(mention: { alias: boolean; direct: boolean }, active: boolean, hidden: boolean): MessageSound[] {
  const choices: MessageSound[] = [];
  if (mention.alias) choices.push('message-everyone');
  if (mention.direct) choices.push('message-mention');
  if (!active) choices.push('message-in-server');
  if (hidden || !active) choices.push('message-in-channel');
  return choices;
}

// Message events of the realm in view are applied in batches (batching.ts):
// one store change and one redraw for what came since the last.
export { QUEUE_FALLBACK_MS };

/** The realm's channels and threads as one timeline (timelineStore.ts), keyed by channel. */
export const realmTimeline = createTimelineStore({
  source: 'realm',
  store: useMessageStore,
  list: (s, key) => own(s.messagesByChannel, key),
  hasOlder: (s, key) => own(s.hasMore, key) ?? true,
  loadingOlder: (s, key) => own(s.loadingMore, key) ?? false,
  loadNewest: (key) => useMessageStore.getState().fetchMessages(key),
  loadOlder: async (key) => {
    const s = useMessageStore.getState();
    const list = own(s.messagesByChannel, key);
    if (!list?.length) return;
    // from the oldest confirmed message (pending sends have no place in history)
    await s.fetchMessages(key, list.find((m) => !isPending(m))?.created_at ?? list[0].created_at);
  },
  send: (key, draft: SendOptions) => useMessageStore.getState().sendMessage(key, draft),
  edit: (_key, messageId, text) => useMessageStore.getState().requestEdit(messageId, text),
  remove: (_key, messageId) => useMessageStore.getState().requestDelete(messageId),
  react: (_key, messageId, emoji) => useMessageStore.getState().toggleReaction(messageId, emoji),
  apply: applyQueued,
  withNewest: channelWithNewest,
});

/** Queues one message event of `realm`'s socket; applied with a coming frame (or flushMessageEvents). */
export function queueMessageEvent(realm: string | null, event: string, payload: unknown): void {
  realmTimeline.receive(event, payload, realm);
}

/** Applies every queued message event now, in order (consecutive new messages as one batch). */
export function flushMessageEvents(): void {
  realmTimeline.flush();
}

function applyQueued(events: TimelineEvent[]): void {
  const inView = realmInView();
  let batch: unknown[] = [];
  for (const { origin: realm, event, payload } of events) {
    if (realm !== inView) {
      // its realm went out of view meanwhile: kept as a background realm keeps its messages
      if (realm !== null && event === EV.messageNew) onBackgroundMessageNew(realm, payload);
      continue;
    }
    if (event === EV.messageNew) {
      batch.push(payload);
      continue;
    }
    if (batch.length) applyNewMessages(batch);
    batch = [];
    applyMessageEvent(event, payload);
  }
  if (batch.length) applyNewMessages(batch);
}

/** "message:new" of a realm in the background: appended to its snapshot, counted there. */
export function onBackgroundMessageNew(realmUrl: string, raw: unknown): void {
  const m = readMessage(raw);
  if (!m) return;
  const id = String(m.id);
  const channelId = String(m.channel_id);
  useServerStore.setState((s) => {
    const snap: RealmSnapshot = s.snapshots[realmUrl] ?? {};
    const field = m.thread_id ? 'messagesByThread' : 'messagesByChannel';
    const key = m.thread_id ? String(m.thread_id) : channelId;
    const lists = (isPlainObject(snap[field]) ? snap[field] : {}) as Record<string, RealmMessage[]>;
    const list = own(lists, key) ?? [];
    const next: RealmSnapshot = { ...snap };
    if (!list.some((x) => x.id === id)) next[field] = { ...lists, [key]: newestOf([...list, Object.freeze({ ...m, id, channel_id: channelId })], BACKGROUND_KEEP) };
    const auth = useAuthStore.getState();
    if (auth.user && String(m.user_id) !== userRealmId(realmUrl, false) && m.message_type !== 'system' && !m.thread_id) {
      const prefs = mentionPrefs(realmUrl);
      const mention = mentionOf(m.content ?? '', prefs.username, prefs.accountId, prefs.alias, prefs.scope);
      const counts = (v: unknown) => (isPlainObject(v) ? (v as Record<string, number>) : {});
      const unread = counts(snap.unreadByChannel);
      next.unreadByChannel = { ...unread, [channelId]: (own(unread, channelId) ?? 0) + 1 };
      if (mention.mention) {
        const mentions = counts(snap.mentionByChannel);
        next.mentionByChannel = { ...mentions, [channelId]: (own(mentions, channelId) ?? 0) + 1 };
      }
      soundHook([...(mention.alias ? (['message-everyone'] as const) : []), ...(mention.direct ? (['message-mention'] as const) : [])]);
    }
    return { snapshots: { ...s.snapshots, [realmUrl]: next } };
  });
}

/** After a (re)connect: the open channel's newest page again, the others when next opened. */
export function refetchAfterReconnect(): void {
  const messages = useMessageStore.getState();
  messages.markAllStale();
  const active = useChannelStore.getState().activeChannelId;
  if (active && own(messages.messagesByChannel, active)) void messages.refreshLatest(active);
}

type Handler = (...args: never[]) => void;

/**
 * A realm's "message:edited", "message:deleted" or "message:reaction_update" event: the message id (a text or a number,
 * read as a text) is required; the thread and channel are read as the realm sends them, a content that is not a text
 * as "", an embeds flag that is not a number as none.
 */
const MessageEventSchema = plainObject({
  messageId: v.pipe(v.union([v.string(), v.number()]), v.transform(String)),
  threadId: v.optional(v.unknown()),
  channelId: v.optional(v.unknown()),
  content: v.fallback(v.string(), ''),
  embeds_enabled: v.fallback(v.optional(v.number()), undefined),
  reactions: v.optional(v.unknown()),
});

export const readMessageEvent = (raw: unknown) => readStored(v.nullable(MessageEventSchema), raw, null);

/** A realm's "typing:update" event: who, and whether they are typing. */
const TypingEventSchema = plainObject({ username: v.string(), userId: v.optional(v.unknown()), typing: v.optional(v.unknown()) });

/** Applies a realm's new channel or category list; a list that gains or loses entries against a loaded one offers its sound. */
function applyListWithSound(kind: 'channel' | 'category', list: unknown): void {
  const store = useChannelStore.getState();
  const before = new Set((kind === 'channel' ? store.channels : store.categories).map((x) => x.id));
  if (kind === 'channel') store.applyChannelList(list);
  else store.applyCategoryList(list);
  if (before.size === 0) return;
  const after = useChannelStore.getState();
  const now = new Set((kind === 'channel' ? after.channels : after.categories).map((x) => x.id));
  const added = [...now].some((id) => !before.has(id));
  const removed = [...before].some((id) => !now.has(id));
  if (added) soundHook([kind === 'channel' ? 'channel-created' : 'category-created']);
  if (removed) soundHook([kind === 'channel' ? 'channel-deleted' : 'category-deleted']);
}

/** One queued event of the realm in view other than "message:new". */
function applyMessageEvent(event: string, raw: unknown): void {
  const msgs = useMessageStore.getState();
  if (event === EV.messageScheduled) {
    const m = readMessage(raw);
    if (m) msgs.addScheduledMessage(m);
    return;
  }
  const p = readMessageEvent(raw);
  if (!p) return;
  if (event === EV.messageEdited) {
    if (p.threadId) msgs.editThreadMessage(String(p.threadId), p.messageId, p.content, p.embeds_enabled);
    else msgs.editMessage(p.messageId, p.content, p.embeds_enabled);
  } else if (event === EV.messageDeleted) {
    if (p.threadId) msgs.removeThreadMessage(String(p.threadId), p.messageId);
    else msgs.removeMessage(p.messageId, String(p.channelId));
  } else if (event === EV.messageReactionUpdate) {
    msgs.applyReactionUpdate(p.messageId, p.reactions, p.threadId ? String(p.threadId) : null);
  }
}

function foregroundHandlers(realm: string | null): Record<string, Handler> {
  let connectedOnce = false;
  const queued = (event: string) => (raw: unknown) => queueMessageEvent(realm, event, raw);
  return {
    // what the lists hold now is what the catch-up after the reconnect looks for
    disconnect: () => {
      flushMessageEvents();
      useMessageStore.getState().markAllStale();
    },
    connect: () => {
      // what came before the drop is in the lists before the gap is looked for
      flushMessageEvents();
      if (connectedOnce) refetchAfterReconnect();
      connectedOnce = true;
    },
    [EV.channelList]: (list: unknown) => applyListWithSound('channel', list),
    [EV.categoryList]: (list: unknown) => applyListWithSound('category', list),
    [EV.messageNew]: queued(EV.messageNew),
    [EV.messageScheduled]: queued(EV.messageScheduled),
    [EV.messageEdited]: queued(EV.messageEdited),
    [EV.messageDeleted]: queued(EV.messageDeleted),
    [EV.messageReactionUpdate]: queued(EV.messageReactionUpdate),
    [EV.typingUpdate]: (raw: unknown) => {
      const p = readStored(v.nullable(TypingEventSchema), raw, null);
      if (!p) return;
      // The realm names no channel: it applies to the active one.
      const channels = useChannelStore.getState();
      const active = channels.activeChannelId;
      if (!active) return;
      useMembersStore.getState().setTyping(active, p.username, p.typing === true);
      // someone else starting to type, outside a theater
      const self = p.userId !== undefined && p.userId !== null ? String(p.userId) === userRealmId(realm) : p.username === useAuthStore.getState().user?.username;
      if (p.typing === true && !self && channels.channels.find((c) => c.id === active)?.type !== 'theater') soundHook(['typing']);
    },
  };
}

let users = 0;
let stopWiring: (() => void) | null = null;

/** Wires channels and messages to the realm registry and the sockets while any view uses them. */
export function startMessageRealtime(): () => void {
  users += 1;
  if (users === 1) stopWiring = wire();
  return () => {
    users -= 1;
    if (users === 0) {
      stopWiring?.();
      stopWiring = null;
    }
  };
}

let keptHooks = false;

/**
 * The registry's hooks into the channel and message stores and their sign-out
 * reset: installed with the first view that uses the stores, then kept for
 * the page (switching realms and signing out reach the stores after that view
 * has gone too).
 */
function keepActiveRealmHooks(): void {
  if (keptHooks) return;
  keptHooks = true;
  setActiveRealmHooks({
    refreshListsIfStale: () => {
      void useChannelStore.getState().refreshChannelsIfStale();
      void useChannelStore.getState().refreshCategoriesIfStale().catch(() => {});
    },
    reloadChannels: () => void useChannelStore.getState().fetchChannels(),
    markAllRead: (now) => {
      const s = useChannelStore.getState();
      const prefs = Object.fromEntries(s.channels.map((c) => [c.id, { muted: own(s.prefsByChannel, c.id)?.muted ?? false, lastReadAt: now }]));
      useChannelStore.setState({ prefsByChannel: prefs, unreadByChannel: {}, mentionByChannel: {} });
    },
    setMentionCounts: (counts) => useChannelStore.setState({ mentionByChannel: { ...counts } }),
  });
  registerLogoutReset('channels-messages', () => {
    resetReadMarks();
    useChannelStore.getState().reset();
    useMessageStore.getState().reset();
  });
}

function wire(): () => void {
  const unbound = registerRealmBoundStore('channels-messages', {
    save: () => {
      flushMessageEvents();
      const messages = useMessageStore.getState().getSnapshot();
      const trim = (lists: Record<string, RealmMessage[]>) => Object.fromEntries(Object.entries(lists).map(([k, l]) => [k, newestOf(l, BACKGROUND_KEEP)]));
      return { ...useChannelStore.getState().getSnapshot(), messagesByChannel: trim(messages.messagesByChannel), messagesByThread: trim(messages.messagesByThread) };
    },
    reset: () => {
      useChannelStore.getState().reset();
      useMessageStore.getState().reset();
      },
    restore: (snap) => {
      useChannelStore.getState().loadSnapshot(snap);
      useMessageStore.getState().loadSnapshot(snap);
    },
  });
  keepActiveRealmHooks();
  const unroom = setRealtimeRoomHooks({ activeChannelId: () => useChannelStore.getState().activeChannelId });

  // Follows the sockets of the registry: the realm in view gets the full
  // handlers, every other realm only its "message:new".
  let fgSocket: SocketLike | null = null;
  let fgDetach: (() => void) | null = null;
  let fgUrl: string | null = null;
  const background = new Map<string, { socket: SocketLike; detach: () => void }>();
  const follow = () => {
    const url = realmInView();
    const socket = url ? (socketRegistry.get(url) as unknown as SocketLike | null) : null;
    if (socket !== fgSocket) {
      fgDetach?.();
      fgDetach = null;
      fgSocket = socket;
      if (socket) {
        const handlers = foregroundHandlers(url);
        fgDetach = listenAll(socket, handlers);
        if (socket.connected) (handlers.connect as () => void)();
      }
    }
    if (url !== fgUrl) {
      const previous = fgUrl;
      fgUrl = url;
      // A realm that comes back into view may have missed messages.
      if (previous !== null && url !== null) {
        const active = useChannelStore.getState().activeChannelId;
        if (active && own(useMessageStore.getState().messagesByChannel, active)) void useMessageStore.getState().refreshLatest(active);
      }
    }
    for (const other of socketRegistry.urls()) {
      const s = socketRegistry.get(other) as unknown as SocketLike | null;
      const known = background.get(other);
      if (other === url || !s) {
        known?.detach();
        background.delete(other);
        continue;
      }
      if (known?.socket === s) continue;
      known?.detach();
      background.set(other, { socket: s, detach: listenAll(s, { [EV.messageNew]: (m: unknown) => onBackgroundMessageNew(other, m) }) });
    }
    for (const [other, b] of background) {
      if (!socketRegistry.urls().includes(other)) {
        b.detach();
        background.delete(other);
      }
    }
  };
  follow();
  const unsubAuth = useAuthStore.subscribe((s, prev) => {
    queueMicrotask(follow);
    // the layout follows changes of the realm in view; this follows the user record
    if (s.user !== prev.user) useViewAsStore.getState().syncFromUser({ serverUrl: realmInView(), user: s.user });
  });
  const unsubServers = useServerStore.subscribe(() => queueMicrotask(follow));
  const poll = setInterval(follow, 1000);
  return () => {
    clearInterval(poll);
    unsubAuth();
    unsubServers();
    fgDetach?.();
    for (const b of background.values()) b.detach();
    background.clear();
    unbound();
    unroom();
  };
}
