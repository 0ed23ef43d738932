import { mentionAliasOf, namesHandle } from '../markup/mentions';
import type { RealmMessage } from './messageTypes';

export { mentionAliasOf, namesHandle };

// Rules of incoming messages: mentions, attachment bursts and grouping.

export interface MentionResult {
  /** the user is named by name or id */
  direct: boolean;
  /** the alias is named */
  alias: boolean;
  /** counts as a mention (direct, or the alias while the scope is "everyone") */
  mention: boolean;
}

export function mentionOf(content: string, username: string, accountId: string, alias: string, scope: 'everyone' | 'user'): MentionResult {
  const direct = namesHandle(content, `@${username}`) || namesHandle(content, `@${accountId}`);
  const named = namesHandle(content, alias);
  return { direct, alias: named, mention: direct || (named && scope === 'everyone') };
}

export const BURST_WINDOW_S = 10;
const BURST_FORGET_S = 30;

/** Attachment bursts per author and channel: a follow-up counts no unread and plays no sound. */
export function createBurstTracker() {
  const last = new Map<string, number>();
  return (m: RealmMessage): boolean => {
    for (const [key, at] of last) if (Math.abs(m.created_at - at) > BURST_FORGET_S) last.delete(key);
    const attachmentOnly = (m.attachments?.length || m.attachment_url) && !(typeof m.content === 'string' ? m.content : '').trim();
    if (!attachmentOnly) return false;
    const key = `${m.user_id}\u0000${m.channel_id}`;
    const at = last.get(key);
    if (at !== undefined && Math.abs(m.created_at - at) <= BURST_WINDOW_S) return true;
    last.set(key, m.created_at);
    return false;
  };
}

export const GROUP_WINDOW_S = 300;

/** An item shows its header when first, by another author, or more than 300 s after the previous item. */
export function showsHeader(m: RealmMessage, prev: RealmMessage | undefined): boolean {
  if (!prev) return true;
  if (m.message_type === 'system' || prev.message_type === 'system') return true;
  return String(prev.user_id) !== String(m.user_id) || m.created_at - prev.created_at > GROUP_WINDOW_S;
}
