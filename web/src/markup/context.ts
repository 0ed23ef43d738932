import { safeUrl } from '../lib/safeUrl';
import { mentionAliasOf, namesHandle } from './mentions';

// The structured bodies of message text: the reply/forward marker of direct
// and group chats, and the forwarded-link body that forwards a realm's media.

export type ContextKind = 'reply' | 'forward';

export interface MessageContext {
  kind: ContextKind;
  authorLabel: string;
  previewText: string;
}

export interface ParsedMessageContext extends MessageContext {
  bodyText: string;
  source: 'structured' | 'legacy';
}

const MARKER_PREFIX = '[[qzdmctx:';

function toBase64(text: string): string {
  let binary = '';
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function fromBase64(base64: string): string {
  const binary = atob(base64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

function legacyContext(context: MessageContext, body: string): string {
  const head =
    context.kind === 'reply'
      ? `> Replying to ${context.authorLabel}: ${context.previewText}`
      : `[Forwarded from ${context.authorLabel}] ${context.previewText}`;
  return `${head}\n${body}`.trim();
}

/** "[[qzdmctx:" + Base64(JSON) + "]]", then a line feed and the trimmed body when there is one. */
export function encodeMessageContext(context: MessageContext, body: string): string {
  const trimmed = body.trim();
  try {
    const json = JSON.stringify({ v: 1, kind: context.kind, authorLabel: context.authorLabel, previewText: context.previewText });
    const marker = `${MARKER_PREFIX}${toBase64(json)}]]`;
    return trimmed ? `${marker}\n${trimmed}` : marker;
  } catch {
    return legacyContext(context, trimmed);
  }
}

const STRUCTURED = /^\[\[qzdmctx:([A-Za-z0-9+/]+={0,2})\]\](?:\n([\s\S]*))?$/;
const LEGACY_REPLY = /^> Replying to (.+?): (.*)$/;
const LEGACY_FORWARD = /^\[Forwarded from (.+?)\] (.*)$/;

const previewOf = (text: string): string => text.trim() || '(attachment)';

/** The context of a direct message's text, or null when it carries none. */
export function parseMessageContext(text: string): ParsedMessageContext | null {
  if (typeof text !== 'string') return null;
  const structured = STRUCTURED.exec(text);
  if (structured) {
    try {
      const value: unknown = JSON.parse(fromBase64(structured[1]));
      if (typeof value === 'object' && value !== null) {
        const v = value as Record<string, unknown>;
        if (v.v === 1 && (v.kind === 'reply' || v.kind === 'forward')) {
          return {
            kind: v.kind,
            authorLabel: typeof v.authorLabel === 'string' ? v.authorLabel.trim() : '',
            previewText: previewOf(typeof v.previewText === 'string' ? v.previewText : ''),
            bodyText: (structured[2] ?? '').trim(),
            source: 'structured',
          };
        }
      }
    } catch {
      // not a marker: the legacy forms are tried next
    }
  }
  const newline = text.indexOf('\n');
  const first = newline < 0 ? text : text.slice(0, newline);
  const body = newline < 0 ? '' : text.slice(newline + 1);
  const reply = LEGACY_REPLY.exec(first);
  const forward = reply ? null : LEGACY_FORWARD.exec(first);
  const m = reply ?? forward;
  if (!m) return null;
  return {
    kind: reply ? 'reply' : 'forward',
    authorLabel: m[1].trim(),
    previewText: previewOf(m[2]),
    bodyText: body.trim(),
    source: 'legacy',
  };
}

export interface ForwardedLink {
  /** the realm's name, "Unknown" when missing */
  realmName: string;
  /** seconds since the epoch, or null */
  at: number | null;
  /** the forwarded address, http(s) only */
  url: string;
}

const FORWARD_PREFIX = '{"__vantoria_fwd__":';

/** Whether the text claims to be a forwarded-link body (it may still be refused by `parseForwardedLink`). */
export const looksForwarded = (text: string): boolean => text.startsWith(FORWARD_PREFIX);

/**
 * The forwarded-link body of a message, or null. Its address must be an
 * absolute http(s) address: anything else (javascript:, data:, ...) leaves the
 * text to be shown as written.
 */
export function parseForwardedLink(text: string): ForwardedLink | null {
  if (!looksForwarded(text)) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const body = (value as Record<string, unknown> | null)?.__vantoria_fwd__;
  if (typeof body !== 'object' || body === null) return null;
  const b = body as Record<string, unknown>;
  if (typeof b.u !== 'string' || !/^https?:\/\//i.test(b.u.trim())) return null;
  const url = safeUrl(b.u);
  if (!url) return null;
  return {
    realmName: typeof b.s === 'string' && b.s.trim() ? b.s : 'Unknown',
    at: typeof b.t === 'number' && Number.isFinite(b.t) ? b.t : null,
    url,
  };
}

/** Addresses shown as an image: an image extension before an optional query, or "image/" anywhere. */
export const isImageAddress = (url: string): boolean => /\.(png|jpe?g|gif|webp|avif|svg)(\?.*)?$/i.test(url) || url.includes('image/');

export interface MentionUser {
  username?: string | null;
  id?: string | number | null;
}

/**
 * Whether the text mentions the user: "@" + username or "@" + id (after the
 * start or white space), or the realm's alias when the scope is "everyone".
 * Pass scope "everyone" to test the alias whatever the user's preference.
 * The same test as the message store's.
 */
export function isMessageMentioningUser(text: string, user: MentionUser, alias?: string | null, scope?: string | null): boolean {
  if (typeof text !== 'string' || !text.includes('@')) return false;
  const id = user.id === null || user.id === undefined ? '' : String(user.id);
  if (user.username && namesHandle(text, `@${user.username}`)) return true;
  if (id !== '' && namesHandle(text, `@${id}`)) return true;
  return scope === 'everyone' && namesHandle(text, mentionAliasOf(alias));
}

export { mentionAliasOf };
