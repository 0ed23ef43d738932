import * as v from 'valibot';
import { plainObject } from '../../api/schemas';
import { readStored } from '../../lib/schema';
import type { PinRecord } from './services';

// Texts of the quick drawers and the privacy dashboard, apart from their views.

export const SERVER_INFO_DRAWER = 'serverInfo';
export const PROFILE_DRAWER = 'profile';
export const BIO_MAX_LENGTH = 500;

const DESCRIPTION_LENGTH = 140;

const cut = (text: string, length: number): string => {
  const chars = [...text];
  return chars.length > length ? `${chars.slice(0, length).join('')}…` : text;
};

export interface ServerInfoView {
  name: string;
  description: string;
  address: string;
  mode: string;
  registration: string;
  usersOnline: string;
  version: string;
}

/** A realm's information as a plain record (its fields are read where they are shown), or null for anything else. */
export const serverInfoRecordOf = (value: unknown): Record<string, unknown> | null =>
  readStored(v.nullable(plainObject({})), value, null);

/** A text with something in it, else absent. */
const shown = v.fallback(v.optional(v.pipe(v.string(), v.check((t) => t.trim() !== ''))), undefined);

const ServerInfoLines = v.fallback(
  plainObject({
    name: shown,
    description: shown,
    mode: shown,
    registrationOpen: v.optional(v.unknown()),
    userCount: v.fallback(v.optional(v.pipe(v.number(), v.finite())), undefined),
    version: v.fallback(v.optional(v.union([v.pipe(v.string(), v.check((t) => t.trim() !== '')), v.pipe(v.number(), v.transform(String))])), undefined),
  }),
  {},
);

/** The "Server Info" lines of a realm's information (its `/api/server` reply). */
export function serverInfoViewOf(info: unknown, address: string): ServerInfoView {
  const i = v.parse(ServerInfoLines, info);
  return {
    name: i.name ?? 'Vantoria Server',
    description: cut(i.description ?? 'Self-hosted Vantoria server', DESCRIPTION_LENGTH),
    address,
    mode: i.mode ?? 'unknown',
    registration: i.registrationOpen === true ? 'Open' : 'Closed',
    usersOnline: i.userCount !== undefined ? String(i.userCount) : '-',
    version: i.version ?? '-',
  };
}

export type PingState = { kind: 'idle' } | { kind: 'measuring' } | { kind: 'done'; ms: number } | { kind: 'failed' };

export function pingTextOf(ping: PingState): string {
  switch (ping.kind) {
    case 'measuring':
      return 'Measuring...';
    case 'done':
      return `${Math.round(ping.ms)} ms`;
    case 'failed':
      return 'Failed';
    default:
      return 'Not tested';
  }
}

export interface PrivacySummaryInput {
  accountType: string | null | undefined;
  realmCount: number;
  notificationsEnabled: boolean;
  streamerMode: boolean;
}

/** The summary rows of the privacy dashboard. */
export function privacySummaryOf(input: PrivacySummaryInput): Array<[label: string, value: string]> {
  const account = input.accountType === 'central' ? 'Central' : input.accountType === 'local' ? 'Local' : 'Unknown';
  return [
    ['Account', account],
    ['Connected realms', String(input.realmCount)],
    ['Notifications', input.notificationsEnabled ? 'Enabled' : 'Disabled'],
    ['Streamer mode', input.streamerMode ? 'On' : 'Off'],
  ];
}

/** Message actions offered in the touch drawer, in order, by the flags the opener gives. */
export type MessageActionId = 'edit' | 'reply' | 'forward' | 'copy' | 'pin' | 'thread' | 'delete';

export interface MessageActionFlags {
  canEdit?: boolean;
  canDelete?: boolean;
  canPin?: boolean;
  canThread?: boolean;
  isPinned?: boolean;
}

export function messageActionsOf(flags: MessageActionFlags): Array<{ id: MessageActionId; label: string }> {
  const out: Array<{ id: MessageActionId; label: string }> = [];
  if (flags.canEdit) out.push({ id: 'edit', label: 'Edit Message' });
  out.push({ id: 'reply', label: 'Reply' }, { id: 'forward', label: 'Forward' }, { id: 'copy', label: 'Copy Text' });
  if (flags.canPin) out.push({ id: 'pin', label: flags.isPinned ? 'Unpin Message' : 'Pin Message' });
  if (flags.canThread) out.push({ id: 'thread', label: 'Start Thread' });
  if (flags.canDelete) out.push({ id: 'delete', label: 'Delete Message' });
  return out;
}

/** A pin record of the realm (snake case) as the pins dialog lists it. */
export function pinRecordOf(raw: Record<string, unknown>): PinRecord | null {
  const id = raw.message_id ?? raw.messageId ?? raw.id;
  if (typeof id !== 'string' && typeof id !== 'number') return null;
  const at = raw.created_at ?? raw.createdAt;
  return {
    id: String(id),
    username: typeof raw.username === 'string' ? raw.username : undefined,
    createdAt: typeof at === 'number' ? at : undefined,
    content: typeof raw.content === 'string' ? raw.content : undefined,
  };
}
