import { dateRange, type SearchFilters, type SearchResult } from './searchQuery';

// The search of a direct or group conversation, whose messages only this
// device can read: the loaded messages are filtered here by the same query
// language the realms answer.

/** A conversation message as the search reads it (the conversation view maps its records to this). */
export interface LocalMessage {
  id: string;
  /** the text as shown, expression tokens left out */
  text: string;
  /** seconds */
  createdAt: number;
  own: boolean;
  /** in a group conversation: who sent it (else the other participant is) */
  senderName?: string;
  senderAvatar?: string | null;
  system?: boolean;
  /** the message carries a forward marker */
  forwarded?: boolean;
  attachments?: ReadonlyArray<{ type?: string; mime?: string }>;
}

export interface Participants {
  selfName: string;
  selfAvatar: string | null;
  otherName: string;
  otherAvatar: string | null;
}

const LINK = /https?:\/\//i;

function hasKind(m: LocalMessage, kind: string): boolean {
  const types = (m.attachments ?? []).map((a) => (a.mime ?? a.type ?? '').toLowerCase());
  switch (kind) {
    case 'image':
      return types.some((t) => t.startsWith('image/'));
    case 'video':
      return types.some((t) => t.startsWith('video/'));
    case 'file':
      return types.length > 0;
    case 'link':
    case 'embed':
      return LINK.test(m.text);
    case 'forward':
      return m.forwarded === true;
    default:
      // stickers are not sent in conversations
      return false;
  }
}

/** The loaded messages that match, newest first, as results. */
export function searchConversation(messages: readonly LocalMessage[], text: string, filters: SearchFilters, who: Participants): SearchResult[] {
  const q = text.toLowerCase();
  const from = filters.from.map((f) => f.toLowerCase());
  const mentions = filters.mentions.map((f) => `@${f.toLowerCase()}`);
  const { after, before } = dateRange(filters.dates);
  const senderOf = (m: LocalMessage) => (m.own ? who.selfName : (m.senderName ?? who.otherName));
  return messages
    .filter((m) => {
      if (m.system) return false;
      const body = m.text.toLowerCase();
      if (q && !body.includes(q)) return false;
      if (from.length && !from.some((f) => senderOf(m).toLowerCase().includes(f))) return false;
      if (filters.has.length && !filters.has.some((k) => hasKind(m, k))) return false;
      if (mentions.length && !mentions.some((at) => body.includes(at))) return false;
      if (after !== undefined && m.createdAt < after) return false;
      if (before !== undefined && m.createdAt >= before) return false;
      return true;
    })
    .sort((a, b) => b.createdAt - a.createdAt)
    .map((m) => ({
      messageId: m.id,
      content: m.text,
      timestamp: m.createdAt,
      authorName: m.own ? who.selfName || 'You' : (m.senderName ?? who.otherName) || 'User',
      authorAvatar: m.own ? who.selfAvatar : m.senderName !== undefined ? (m.senderAvatar ?? null) : who.otherAvatar,
      roleColor: null,
    }));
}

/** Pages older history in for "Search older messages": at most `maxPages` presses of `loadOlder`, stopping when nothing older remains. */
export async function pageOlder(loadOlder: () => Promise<boolean>, maxPages = 10): Promise<number> {
  let pages = 0;
  while (pages < maxPages) {
    const more = await loadOlder();
    pages += 1;
    if (!more) break;
  }
  return pages;
}
