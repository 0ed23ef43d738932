import { formatMessageTime } from '../../settings/clock';
import { LONG_PRESS_MS, LONG_PRESS_SLOP_PX } from '../ui';
import { mentionOf } from '../../messages/timeline';
import type { TimeFormat } from '../../settings/store';

// Rules of one message row that need no drawing: the author's name, the
// context lines above the text, the mention highlight and the touch gestures.

/** A personal nickname wins, then a non-empty display name, then the username. */
export function authorDisplayName(nickname: string | null | undefined, displayName: string | null | undefined, username: string): string {
  if (typeof nickname === 'string' && nickname.trim() !== '') return nickname;
  if (typeof displayName === 'string' && displayName.trim() !== '') return displayName;
  return username;
}

/** The context fields a message may carry. */
export interface ContextFields {
  interaction?: { invokerName?: string | null; command?: string | null } | null;
  reply_to?: { username?: string | null; content?: string | null } | null;
  forward_from_user?: string | null;
  forward_from_channel?: string | null;
  forward_from_at?: number | string | null;
}

export type ContextLine =
  | { kind: 'interaction'; text: string }
  | { kind: 'reply'; text: string; replied: string }
  | { kind: 'forward'; text: string };

const filled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/** Seconds of a forward's time: a number of seconds, a text of one, or a date text. */
function forwardSeconds(at: unknown): number | null {
  if (typeof at === 'number') return Number.isFinite(at) ? at : null;
  if (typeof at !== 'string' || at.trim() === '') return null;
  const n = Number(at);
  if (Number.isFinite(n)) return n;
  const parsed = Date.parse(at);
  return Number.isFinite(parsed) ? Math.floor(parsed / 1000) : null;
}

/**
 * The lines above a message's text, in order: the bot command it answers, the
 * message it replies to (the replied text goes on the same line), and where it
 * was forwarded from.
 */
export function contextLines(m: ContextFields, timeFormat?: TimeFormat, now: Date = new Date()): ContextLine[] {
  const lines: ContextLine[] = [];
  if (m.interaction && typeof m.interaction === 'object') {
    lines.push({ kind: 'interaction', text: `${m.interaction.invokerName ?? ''} used /${m.interaction.command ?? ''}` });
  }
  if (m.reply_to && typeof m.reply_to === 'object') {
    lines.push({ kind: 'reply', text: `Replying to ${m.reply_to.username ?? ''}`, replied: oneLine(m.reply_to.content ?? '') });
  }
  if (filled(m.forward_from_user)) {
    lines.push({ kind: 'forward', text: `Forwarded from ${m.forward_from_user}${filled(m.forward_from_channel) ? ` in #${m.forward_from_channel}` : ''}` });
  } else if (filled(m.forward_from_channel)) {
    const at = forwardSeconds(m.forward_from_at);
    lines.push({ kind: 'forward', text: `↗ Forwarded from ${m.forward_from_channel}${at !== null ? ` • ${formatMessageTime(at, timeFormat, now)}` : ''}` });
  }
  return lines;
}

/** The replied text on one line: line breaks become blanks. */
export const oneLine = (text: string): string => (typeof text === 'string' ? text.replace(/\s*[\r\n]+\s*/g, ' ').trim() : '');

/** Who the user is for mentions on the realm in view. */
export interface MentionNames {
  username: string;
  accountId: string;
  /** the realm's alias, with its "@" */
  alias: string;
}

/** A message is highlighted when it names the user by name or id, or names the alias (whatever the mention scope). */
export function mentionsUser(content: string | null | undefined, who: MentionNames | null): boolean {
  if (!who || typeof content !== 'string' || content === '') return false;
  const r = mentionOf(content, who.username, who.accountId, who.alias, 'user');
  return r.direct || r.alias;
}

export interface HighlightInput {
  /** from a jump or a search */
  highlighted: boolean;
  mentioned: boolean;
  pinned: boolean;
  scheduled: boolean;
}

/** The row's background: a jump wins, then a mention, then a pin, then a scheduled message. */
export function rowHighlightClass(h: HighlightInput): string {
  if (h.highlighted) return 'bg-accent/10';
  if (h.mentioned) return 'message-mention bg-warning/10 shadow-[inset_2px_0_0_var(--color-warning)]';
  if (h.pinned) return 'bg-accent/5';
  if (h.scheduled) return 'bg-bg-hover/30';
  return '';
}

/** A held press opens the menu (the shared long press: 500 ms within 10 px); a quick still tap toggles the action bar. */
export { LONG_PRESS_MS, LONG_PRESS_SLOP_PX };
export const TAP_MAX_MS = 300;
export const TAP_SLOP_PX = 10;
/** The menu of a long press opens this far above the finger. */
export const TOUCH_MENU_LIFT_PX = 60;

export interface PressState {
  /** how long the finger has been down */
  heldMs: number;
  /** the farthest the finger went from where it came down */
  movedPx: number;
  /** the finger has been lifted */
  released: boolean;
}

/**
 * What a touch press does. While held: the menu, once 500 ms have passed
 * without moving more than 10 px. On release: a toggle of the action bar for
 * a tap shorter than 300 ms that moved less than 10 px.
 */
export function touchGesture(p: PressState): 'menu' | 'toggle-bar' | null {
  if (!p.released) return p.heldMs >= LONG_PRESS_MS && p.movedPx <= LONG_PRESS_SLOP_PX ? 'menu' : null;
  return p.heldMs < TAP_MAX_MS && p.movedPx < TAP_SLOP_PX ? 'toggle-bar' : null;
}

/** Where the menu of a long press opens: 60 px above the finger. */
export const touchMenuPoint = (x: number, y: number): { x: number; y: number } => ({ x, y: y - TOUCH_MENU_LIFT_PX });
