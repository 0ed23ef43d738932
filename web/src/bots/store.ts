import type { Socket } from 'socket.io-client';
import { create } from 'zustand';
import * as v from 'valibot';
import { listOf, plainObject } from '../api/schemas';
import { own } from '../lib/own';
import { readStored } from '../lib/schema';
import { EV } from '../realtime/events';
import { setRealtimeRoomHooks } from '../realtime/rooms';
import { emitWithAck } from '../realtime/socketRegistry';
import { realmPort } from '../realms/port';
import { registerLogoutReset } from '../realms/hooks';
import { useUIStore } from '../layout/store';

// The realm's bots as the composer needs them: the slash commands of the
// realm in view, and invoking one over the realm socket with its consent
// round trip.

/** A list younger than this is not fetched again unless forced. */
export const COMMANDS_MAX_AGE_MS = 60_000;
export const NOT_CONNECTED = 'Not connected';

export interface BotCommandOption {
  name: string;
  description?: string;
  required?: boolean;
}

export interface BotCommand {
  botId: string;
  name: string;
  description: string;
  options: BotCommandOption[];
  botUsername: string;
  botDisplayName: string | null;
}

export interface InvokeRequest {
  botId: string;
  command: string;
  channelId: string;
  threadId: string | null;
  options: Record<string, string>;
}

/** "ok", "consent_required", "error" or the realm's own status ("denied", "bot_offline", ...). */
export interface InvokeResult {
  status: string;
  error?: string;
  interactionId?: string;
}

export type ConsentDecision = 'allowed' | 'denied';

/** The data of modal "botConsent". */
export interface BotConsentRequest {
  botId: string;
  botUsername: string | null;
  botDisplayName: string | null;
  botAvatar: string | null;
  requestedScopes: string[];
  /** Called by the dialog once the choice is saved; an allowed bot gets the same command again. */
  onDecided: (decision: ConsentDecision) => void;
}

/** A reply only its invoker sees; kept in memory until dismissed or the page goes. */
export interface EphemeralReply {
  /** Local key of the reply. */
  key: string;
  channelId: string;
  username: string;
  displayName: string | null;
  avatar: string | null;
  content: string;
  command: string | null;
}

export interface BotConversation {
  botId: string;
  botUserId: string | null;
  username: string;
  displayName: string | null;
  avatar: string | null;
  unread: number;
  lastMessageAt: number | null;
}

export interface BotDmMessage {
  id: string;
  botId: string;
  /** "user", or the bot */
  sender: string;
  content: string;
  /** seconds */
  created_at: number;
}

interface BotFields {
  commands: BotCommand[];
  /** When the list was last fetched or failed to be (ms), or null. */
  commandsFetchedAt: number | null;
  /** The realm the list belongs to. */
  commandsRealm: string | null;
  /** channel id -> its ephemeral replies, oldest first */
  ephemeralByChannel: Record<string, EphemeralReply[]>;
  /** Bot DM conversations, latest first */
  conversations: BotConversation[];
  /** bot id -> the loaded messages of its conversation */
  messagesByBot: Record<string, BotDmMessage[]>;
  activeBotDmId: string | null;
  botDmsOpen: boolean;
}

interface BotActions {
  fetchCommands: (force?: boolean) => Promise<void>;
  invokeCommand: (request: InvokeRequest) => Promise<InvokeResult>;
  addEphemeral: (payload: unknown) => void;
  dismissEphemeral: (channelId: string, key: string) => void;
  fetchConversations: () => Promise<void>;
  /** Shows the Bot DMs panel, on one bot when given. */
  openBotDms: (botId?: string | null) => void;
  closeBotDms: () => void;
  selectBotDm: (botId: string) => void;
  receiveDm: (payload: unknown) => void;
  /** Sends a reply to the bot; answers whether the realm took it. */
  sendDmReply: (botId: string, content: string) => Promise<boolean>;
  reset: () => void;
}

export type BotState = BotFields & BotActions;

const EMPTY: BotFields = {
  commands: [],
  commandsFetchedAt: null,
  commandsRealm: null,
  ephemeralByChannel: {},
  conversations: [],
  messagesByBot: {},
  activeBotDmId: null,
  botDmsOpen: false,
};

/** A Bot DM reply is at most this long. */
export const BOT_DM_MAX_LENGTH = 2000;

/** A text, or a number read as its text. */
const textOrNumber = v.union([v.string(), v.pipe(v.number(), v.transform(String))]);
const filled = v.pipe(textOrNumber, v.nonEmpty());

const OptionSchema = v.pipe(
  v.looseObject({ name: v.string(), description: v.fallback(v.optional(v.string()), undefined), required: v.optional(v.unknown()) }),
  v.transform((o): BotCommandOption => ({ name: o.name, ...(o.description !== undefined ? { description: o.description } : {}), required: o.required === true })),
);

const CommandSchema = v.pipe(
  v.looseObject({
    botId: filled,
    name: filled,
    description: v.optional(v.fallback(v.string(), ''), ''),
    options: listOf(OptionSchema),
    botUsername: v.optional(v.fallback(textOrNumber, ''), ''),
    botDisplayName: v.optional(v.fallback(v.pipe(v.string(), v.nonEmpty()), ''), ''),
  }),
  v.transform(
    (c): BotCommand => ({
      botId: c.botId,
      name: c.name,
      description: c.description,
      options: c.options,
      botUsername: c.botUsername,
      botDisplayName: c.botDisplayName === '' ? null : c.botDisplayName,
    }),
  ),
);

const CommandsReply = v.fallback(plainObject({ commands: listOf(CommandSchema) }), { commands: [] });

/** The commands of a GET "/api/bots/commands" reply; malformed entries are left out. */
export function parseCommands(reply: unknown): BotCommand[] {
  return v.parse(CommandsReply, reply).commands;
}

/** A field whose value of the wrong kind reads as absent. */
const kept = <S extends v.GenericSchema>(schema: S) => v.fallback(v.optional(schema), undefined);

/** An "interaction:invoke" acknowledgement: its status, and what goes with it. */
const AckSchema = plainObject({
  status: v.string(),
  interactionId: kept(v.nullable(textOrNumber)),
  error: kept(v.string()),
  bot: v.fallback(plainObject({ username: kept(textOrNumber), displayName: kept(textOrNumber), avatar: kept(textOrNumber) }), {}),
  requestedScopes: listOf(v.string()),
});

const readAck = (ack: unknown) => readStored(v.nullable(AckSchema), ack, null);

/** What an "interaction:invoke" acknowledgement means for the caller. */
export function invokeResult(ack: unknown): InvokeResult {
  const a = readAck(ack);
  if (!a) return { status: 'error' };
  if (a.status === 'ok' && a.interactionId !== undefined && a.interactionId !== null) return { status: 'ok', interactionId: a.interactionId };
  return a.error !== undefined ? { status: a.status, error: a.error } : { status: a.status };
}

/** The consent dialog's data from a "consent_required" acknowledgement (the command list fills in what it lacks). */
export function consentRequest(ack: unknown, botId: string, known: BotCommand | undefined, onDecided: BotConsentRequest['onDecided']): BotConsentRequest {
  const a = readAck(ack);
  const bot = a?.bot ?? {};
  const scopes = a?.requestedScopes ?? [];
  return {
    botId,
    botUsername: bot.username ?? known?.botUsername ?? null,
    botDisplayName: bot.displayName ?? known?.botDisplayName ?? null,
    botAvatar: bot.avatar ?? null,
    requestedScopes: scopes.length > 0 ? scopes : ['interactions'],
    onDecided,
  };
}

const optionalText = v.fallback(v.optional(v.nullable(textOrNumber)), null);
const seconds = v.fallback(v.optional(v.nullable(v.pipe(v.number(), v.finite()))), null);

const EphemeralSchema = plainObject({
  channelId: filled,
  username: v.fallback(textOrNumber, ''),
  displayName: optionalText,
  avatar: optionalText,
  content: v.fallback(v.string(), ''),
  interaction: v.fallback(v.optional(plainObject({ command: optionalText })), undefined),
});

const ConversationSchema = v.pipe(
  plainObject({
    botId: filled,
    botUserId: optionalText,
    username: v.fallback(textOrNumber, ''),
    displayName: optionalText,
    avatar: optionalText,
    unread: v.fallback(v.pipe(v.number(), v.finite(), v.transform((n) => Math.max(0, Math.floor(n)))), 0),
    lastMessageAt: seconds,
  }),
  v.transform(
    (c): BotConversation => ({
      botId: c.botId,
      botUserId: c.botUserId ?? null,
      username: c.username,
      displayName: c.displayName || null,
      avatar: c.avatar || null,
      unread: c.unread,
      lastMessageAt: c.lastMessageAt ?? null,
    }),
  ),
);

const DmMessageSchema = v.pipe(
  plainObject({ id: filled, botId: filled, sender: v.fallback(textOrNumber, 'bot'), content: v.fallback(v.string(), ''), created_at: v.fallback(v.pipe(v.number(), v.finite()), 0) }),
  v.transform((m): BotDmMessage => ({ id: m.id, botId: m.botId, sender: m.sender, content: m.content, created_at: m.created_at })),
);

/** The conversations of a GET "/api/bots/dms" reply. */
export const parseConversations = (reply: unknown): BotConversation[] => readStored(v.fallback(plainObject({ conversations: listOf(ConversationSchema) }), { conversations: [] }), reply, { conversations: [] }).conversations;
/** The messages of a GET "/api/bots/dms/{botId}" reply. */
export const parseDmMessages = (reply: unknown): BotDmMessage[] => readStored(v.fallback(plainObject({ messages: listOf(DmMessageSchema) }), { messages: [] }), reply, { messages: [] }).messages;

let ephemeralSeq = 0;

/** A "bot:ephemeral" payload as a reply to list, or null when it names no channel. */
export function readEphemeral(payload: unknown): EphemeralReply | null {
  const e = readStored(v.nullable(EphemeralSchema), payload, null);
  if (!e) return null;
  ephemeralSeq += 1;
  return {
    key: `eph-${ephemeralSeq}`,
    channelId: e.channelId,
    username: e.username,
    displayName: e.displayName || null,
    avatar: e.avatar || null,
    content: e.content,
    command: e.interaction?.command || null,
  };
}

/**
 * The conversations and messages after an incoming "bot:dm": the message joins the bot's loaded messages (a bot
 * never loaded stays unloaded), its conversation goes to the top with one more unread (none while open), and a bot
 * without a conversation gets one made from the payload. Null when the payload is not a message.
 */
export function applyIncomingDm(
  state: Pick<BotFields, 'conversations' | 'messagesByBot'>,
  payload: unknown,
  openBotId: string | null,
): Pick<BotFields, 'conversations' | 'messagesByBot'> | null {
  const message = readStored(v.nullable(DmMessageSchema), payload, null);
  if (!message) return null;
  const about = readStored(v.nullable(ConversationSchema), payload, null);
  const existing = state.conversations.find((c) => c.botId === message.botId);
  const base: BotConversation = existing ?? {
    botId: message.botId,
    botUserId: about?.botUserId ?? null,
    username: about?.username ?? '',
    displayName: about?.displayName ?? null,
    avatar: about?.avatar ?? null,
    unread: 0,
    lastMessageAt: null,
  };
  const isOpen = openBotId === message.botId;
  const moved: BotConversation = { ...base, unread: isOpen ? 0 : base.unread + 1, lastMessageAt: message.created_at };
  const loaded = own(state.messagesByBot, message.botId);
  const messagesByBot =
    loaded && !loaded.some((m) => m.id === message.id) ? { ...state.messagesByBot, [message.botId]: [...loaded, message] } : state.messagesByBot;
  return { conversations: [moved, ...state.conversations.filter((c) => c.botId !== message.botId)], messagesByBot };
}

/** A badge count: "99+" above 99. */
export const unreadBadge = (count: number): string => (count > 99 ? '99+' : String(count));

// the latest fetch wins; an older reply arriving later is dropped
let fetchSeq = 0;
let inFlight: { realm: string | null; promise: Promise<void> } | null = null;

export const useBotStore = create<BotState>()((set, get) => ({
  ...EMPTY,

  fetchCommands: (force = false) => {
    const realm = realmPort().realmUrl();
    const s = get();
    // a list of another realm is never shown for this one
    if (s.commandsRealm !== realm) set({ ...EMPTY, commandsRealm: realm });
    else if (!force && s.commandsFetchedAt !== null && Date.now() - s.commandsFetchedAt < COMMANDS_MAX_AGE_MS) return Promise.resolve();
    if (!force && inFlight?.realm === realm) return inFlight.promise;
    const seq = ++fetchSeq;
    const current = () => seq === fetchSeq && get().commandsRealm === realm;
    const promise = realmPort()
      .get('/api/bots/commands')
      .then(
        (reply) => {
          if (current()) set({ commands: parseCommands(reply), commandsFetchedAt: Date.now() });
        },
        () => {
          // the old list stays; the next try waits as after a success
          if (current()) set({ commandsFetchedAt: Date.now() });
        },
      )
      .finally(() => {
        if (inFlight?.promise === promise) inFlight = null;
      });
    inFlight = { realm, promise };
    return promise;
  },

  invokeCommand: async (request) => {
    const socket = realmPort().socket();
    if (!socket?.connected) return { status: 'error', error: NOT_CONNECTED };
    const payload = { botId: request.botId, command: request.command, channelId: request.channelId, threadId: request.threadId ?? null, options: request.options ?? {} };
    const ack = await emitWithAck(socket as unknown as Socket, EV.interactionInvoke, payload);
    if (invokeResult(ack).status === 'consent_required') {
      const known = get().commands.find((c) => c.botId === request.botId);
      const onDecided = (decision: ConsentDecision) => {
        if (decision === 'allowed') void get().invokeCommand(request);
      };
      useUIStore.getState().openModal('botConsent', consentRequest(ack, request.botId, known, onDecided));
      return { status: 'consent_required' };
    }
    return invokeResult(ack);
  },

  addEphemeral: (payload) => {
    const reply = readEphemeral(payload);
    if (!reply) return;
    const list = own(get().ephemeralByChannel, reply.channelId) ?? [];
    set({ ephemeralByChannel: { ...get().ephemeralByChannel, [reply.channelId]: [...list, reply] } });
  },

  dismissEphemeral: (channelId, key) => {
    const list = own(get().ephemeralByChannel, channelId);
    if (!list) return;
    const next = { ...get().ephemeralByChannel };
    const kept = list.filter((r) => r.key !== key);
    if (kept.length > 0) next[channelId] = kept;
    else delete next[channelId];
    set({ ephemeralByChannel: next });
  },

  fetchConversations: async () => {
    const realm = realmPort().realmUrl();
    try {
      const reply = await realmPort().get('/api/bots/dms');
      if (realmPort().realmUrl() === realm) set({ conversations: parseConversations(reply) });
    } catch {
      // the list stays as it was
    }
  },

  openBotDms: (botId = null) => {
    set({ botDmsOpen: true, ...(botId ? { activeBotDmId: botId } : {}) });
    void get().fetchConversations();
    const active = botId ?? get().activeBotDmId;
    if (active) get().selectBotDm(active);
  },

  closeBotDms: () => set({ botDmsOpen: false }),

  selectBotDm: (botId) => {
    // read at once here, then on the realm; a failed mark is left for the next open
    set({ activeBotDmId: botId, conversations: get().conversations.map((c) => (c.botId === botId ? { ...c, unread: 0 } : c)) });
    const realm = realmPort().realmUrl();
    const path = `/api/bots/dms/${encodeURIComponent(botId)}`;
    realmPort()
      .get(path)
      .then(
        (reply) => {
          if (realmPort().realmUrl() === realm) set({ messagesByBot: { ...get().messagesByBot, [botId]: parseDmMessages(reply) } });
        },
        () => {},
      );
    realmPort()
      .post(`${path}/read`)
      .catch(() => {});
  },

  receiveDm: (payload) => {
    const s = get();
    const openBotId = s.botDmsOpen ? s.activeBotDmId : null;
    const next = applyIncomingDm(s, payload, openBotId);
    if (!next) return;
    set(next);
    if (openBotId && next.conversations[0]?.botId === openBotId) {
      realmPort()
        .post(`/api/bots/dms/${encodeURIComponent(openBotId)}/read`)
        .catch(() => {});
    }
  },

  sendDmReply: async (botId, content) => {
    const socket = realmPort().socket();
    if (!socket?.connected) return false;
    const ack = readStored(v.nullable(plainObject({ status: v.string(), id: v.fallback(v.optional(v.nullable(textOrNumber)), null) })), await emitWithAck(socket as unknown as Socket, EV.botDmReply, { botId, content }), null);
    if (ack?.status !== 'ok') return false;
    const message: BotDmMessage = { id: ack.id ?? `local-${Date.now()}`, botId, sender: 'user', content, created_at: Math.floor(Date.now() / 1000) };
    const loaded = own(get().messagesByBot, botId) ?? [];
    set({ messagesByBot: { ...get().messagesByBot, [botId]: [...loaded, message] } });
    return true;
  },

  reset: () => {
    fetchSeq += 1;
    inFlight = null;
    set(EMPTY);
  },
}));

/** The total unread count of the Bot DMs. */
export const totalBotDmUnread = (s: Pick<BotFields, 'conversations'>) => s.conversations.reduce((sum, c) => sum + c.unread, 0);

/** Plugs the bot list into sign-out and the realm socket; answers the undo. */
export function installBotHooks(): () => void {
  const undoReset = registerLogoutReset('bots', () => useBotStore.getState().reset());
  // Every real (re)connect of the realm socket and every "bots:commands_updated" fetch the list again.
  const undoRoom = setRealtimeRoomHooks({
    reloadBots: () => {
      void useBotStore.getState().fetchCommands(true);
      void useBotStore.getState().fetchConversations();
    },
    botCommandsUpdated: () => void useBotStore.getState().fetchCommands(true),
    botEvent: (_url, event, payload) => handleBotEvent(event, payload),
  });
  return () => {
    undoReset();
    undoRoom();
  };
}

/** One bot event of the realm in view. */
export function handleBotEvent(event: string, payload: unknown): void {
  if (event === EV.botEphemeral) useBotStore.getState().addEphemeral(payload);
  else if (event === EV.botDm) useBotStore.getState().receiveDm(payload);
  // a failed interaction is the bot's business: written down, never shown
  else if (event === EV.interactionFailed) console.warn('Bot interaction failed', payload);
}
