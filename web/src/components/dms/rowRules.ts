// Rules of a conversation's message list: grouping, delivery marks, times,
// the reply/forward marker's preview, the avatar placeholder and what the
// conversation search reads.
import type { DirectMessage } from '../../messages/model';
import { parseMessageContext } from '../../markup';
import { formatClock } from '../../settings/clock';
import type { TimeFormat } from '../../settings/store';
import type { LocalMessage } from '../search';

const GROUP_WINDOW_MS = 5 * 60 * 1000;
export const CONTEXT_PREVIEW_CHARS = 160;

interface RowFields {
  senderId: string;
  messageType: string;
  createdAt: number;
}

/** A non-system message joins the previous one by the same sender, not a system message, at most 5 minutes older. */
export function joinsPrevious(message: RowFields, previous: RowFields | undefined): boolean {
  if (!previous || message.messageType === 'system' || previous.messageType === 'system') return false;
  if (previous.senderId !== message.senderId) return false;
  const gap = message.createdAt - previous.createdAt;
  return gap >= 0 && gap <= GROUP_WINDOW_MS;
}

export const deliveryMark = (delivered: boolean): string => (delivered ? '✓✓' : '✓');

const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** Today's messages show the time only; older ones the short month and day before it. */
export function conversationTime(ms: number, format?: TimeFormat, now: Date = new Date()): string {
  const date = new Date(ms);
  const clock = formatClock(date, format);
  const sameDay = date.getFullYear() === now.getFullYear() && date.getMonth() === now.getMonth() && date.getDate() === now.getDate();
  return sameDay ? clock : `${SHORT_MONTHS[date.getMonth()]} ${date.getDate()} ${clock}`;
}

/** Whether two copies of a message draw the same row: every field the same but the read mark, which rows do not show. */
export function sameShownMessage(a: DirectMessage | undefined, b: DirectMessage | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = Object.keys(a) as (keyof DirectMessage)[];
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => key === 'read' || (Object.hasOwn(b, key) && Object.is(a[key], b[key])));
}

/** A quoted message's preview: white space collapsed, at most 160 characters, "(attachment)" for a message of files only. */
export function contextPreview(text: string | null | undefined, hasAttachment: boolean): string {
  const collapsed = (text ?? '').replace(/\s+/g, ' ').trim();
  if (!collapsed) return hasAttachment ? '(attachment)' : '';
  return [...collapsed].slice(0, CONTEXT_PREVIEW_CHARS).join('');
}

// The avatar generator's address is a setting of the build ("{seed}" stands for the username); without one, rows
// draw the name's initial.
declare global {
  interface ImportMetaEnv {
    readonly VITE_VANTORIA_AVATAR_GENERATOR?: string;
  }
}
const GENERATOR = (import.meta.env.VITE_VANTORIA_AVATAR_GENERATOR ?? '').trim();

export function placeholderAvatar(username: string, generator: string = GENERATOR): string | null {
  if (!generator || !/^https?:\/\//i.test(generator)) return null;
  const seed = encodeURIComponent(username);
  return generator.includes('{seed}') ? generator.replaceAll('{seed}', seed) : `${generator}${seed}`;
}

/** The conversation list's order: newest `lastMessageAt` first; numbers below 10^12 are seconds. */
export function conversationSortTime(value: unknown): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value < 1e12 ? value * 1000 : value;
  if (typeof value === 'string') {
    const parsed = Date.parse(value);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
}

const filledText = (data: Record<string, unknown> | null | undefined, keys: readonly string[]): string | null => {
  for (const k of keys) {
    const v = data?.[k];
    if (typeof v === 'string' && v.trim() !== '') return v;
  }
  return null;
};

/** "{h}h {m}m {s}s", "{m}m {s}s" or "{s}s". */
function callDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h}h ${m}m ${s % 60}s`;
  if (m > 0) return `${m}m ${s % 60}s`;
  return `${s % 60}s`;
}

/** The text of a conversation's call row (a system message whose type begins "call_"); null for other types. */
export function callRowText(systemType: string | null | undefined, data: Record<string, unknown> | null | undefined): string | null {
  if (typeof systemType !== 'string' || !systemType.startsWith('call_')) return null;
  const actor = filledText(data, ['actorDisplayName', 'actorUsername']) ?? 'Someone';
  switch (systemType) {
    case 'call_started':
      return `${actor} started a call.`;
    case 'call_ended': {
      const raw = data?.duration ?? data?.durationSeconds;
      const seconds = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : Number.NaN;
      return Number.isFinite(seconds) ? `Call lasted ${callDuration(seconds)}.` : 'Call ended.';
    }
    case 'call_missed':
      return 'Missed call.';
    case 'call_cancelled':
      return `${actor} cancelled the call.`;
    case 'call_declined':
      return `${actor} declined the call.`;
    default:
      return 'Call event.';
  }
}

/** A conversation's messages as the search reads them: shown text, seconds, whose. */
export function searchableMessages(list: readonly DirectMessage[], myId: string): LocalMessage[] {
  return list.map((m) => {
    const parsed = parseMessageContext(m.text);
    return {
      id: m.id,
      text: parsed ? parsed.bodyText : m.text,
      createdAt: Math.floor(m.createdAt / 1000),
      own: m.senderId === myId,
      system: m.messageType === 'system',
      forwarded: parsed?.kind === 'forward',
      attachments: m.attachments ?? (m.attachmentUrl ? [{ type: m.attachmentType ?? undefined }] : []),
    };
  });
}

// ---------------------------------------------------------------- the home hub's rows

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** A conversation row's time: "Now", "{m}m", "{h}h", "{d}d" within a week, else the short month and day. */
export function rowTime(ms: number, now: number): string {
  const age = Math.max(0, now - ms);
  if (age < MINUTE) return 'Now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h`;
  if (age < 7 * DAY) return `${Math.floor(age / DAY)}d`;
  const d = new Date(ms);
  return `${SHORT_MONTHS[d.getMonth()]} ${d.getDate()}`;
}

export type PresenceDot = 'grey' | 'yellow' | 'indigo' | 'green';

/** The presence dot: none or "invisible" grey, "away" yellow, "sleeping" indigo, any other status green. */
export function presenceDot(status: string | null | undefined): PresenceDot {
  if (!status || status === 'invisible') return 'grey';
  if (status === 'away') return 'yellow';
  if (status === 'sleeping') return 'indigo';
  return 'green';
}

export const PRESENCE_DOT_CLASS: Record<PresenceDot, string> = {
  grey: 'bg-gray-500',
  yellow: 'bg-yellow-400',
  indigo: 'bg-indigo-500',
  green: 'bg-green-500',
};

