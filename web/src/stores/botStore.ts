import type { Socket } from 'socket.io-client';
import { create } from 'zustand';
import * as v from 'valibot';
import { listOf, plainObject } from '../api/schemas';
import { readStored } from '../lib/schema';
import { EV } from '../realtime/events';
import { setRealtimeRoomHooks } from '../realtime/rooms';
import { emitWithAck } from '../realtime/socketRegistry';
import { realmPort } from './channelPort';
import { registerLogoutReset } from './serverHooks';
import { useUIStore } from './uiStore';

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

interface BotFields {
  commands: BotCommand[];
  /** When the list was last fetched or failed to be (ms), or null. */
  commandsFetchedAt: number | null;
  /** The realm the list belongs to. */
  commandsRealm: string | null;
}

interface BotActions {
  fetchCommands: (force?: boolean) => Promise<void>;
  invokeCommand: (request: InvokeRequest) => Promise<InvokeResult>;
  reset: () => void;
}

export type BotState = BotFields & BotActions;

const EMPTY: BotFields = { commands: [], commandsFetchedAt: null, commandsRealm: null };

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

  reset: () => {
    fetchSeq += 1;
    inFlight = null;
    set(EMPTY);
  },
}));

/** Plugs the bot list into sign-out and the realm socket; answers the undo. */
export function installBotHooks(): () => void {
  const undoReset = registerLogoutReset('bots', () => useBotStore.getState().reset());
  // Every real (re)connect of the realm socket and every "bots:commands_updated" fetch the list again.
  const undoRoom = setRealtimeRoomHooks({
    reloadBots: () => void useBotStore.getState().fetchCommands(true),
    botCommandsUpdated: () => void useBotStore.getState().fetchCommands(true),
  });
  return () => {
    undoReset();
    undoRoom();
  };
}
