import { readFailure } from '../api/errors';
import { desktopCall, hasDesktopMember } from '../lib/desktop';
import * as v from 'valibot';
import { listOf, plainObject } from '../api/schemas';

// Invite links, the links the invite dialog shows, the onboarding answers,
// and where the client may go with an address a server hands back.

declare global {
  interface ImportMetaEnv {
    /** The service's web domain, whose invite links the client recognises (a build setting). */
    readonly VITE_VANTORIA_WEB_DOMAIN?: string;
  }
}

const fromBuild = import.meta.env.VITE_VANTORIA_WEB_DOMAIN;
export const WEB_DOMAIN: string = typeof fromBuild === 'string' && fromBuild.trim() !== '' ? fromBuild.trim().toLowerCase() : 'vantoria.app';

export const INVITE_CODE = /^[A-Za-z0-9_-]{4,128}$/;

export const INVITE_TEXTS = {
  loading: 'Loading invite...',
  invalid: 'Invalid invite code',
  expired: 'Invite expired or used up',
  loadFailed: 'Failed to load invite',
  unavailable: 'Invite unavailable',
  acceptFailed: 'Failed to accept invite',
  createFailed: 'Failed to create invite',
} as const;

/** The canonical address of an invite link in text, or null when it is not one. */
export function parseInviteLink(text: string, webDomain: string = WEB_DOMAIN): { code: string; canonical: string } | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  const host = url.hostname.toLowerCase();
  if (host !== webDomain && !host.endsWith(`.${webDomain}`)) return null;
  const match = /^\/(?:app\/)?invite\/([^/]+)\/?$/.exec(url.pathname);
  if (!match) return null;
  let code: string;
  try {
    code = decodeURIComponent(match[1]);
  } catch {
    return null;
  }
  if (!INVITE_CODE.test(code)) return null;
  return { code, canonical: `${url.origin}/invite/${encodeURIComponent(code)}` };
}

const isLoopbackHost = (host: string) => host === 'localhost' || host === '127.0.0.1';

/** The link the invite dialog shows for a created invite. */
export function inviteLinkOf(created: { code?: unknown; centralUrl?: unknown; directUrl?: unknown }, pageOrigin: string): string | null {
  const central = typeof created.centralUrl === 'string' && created.centralUrl !== '' ? created.centralUrl : null;
  if (central && typeof created.code === 'string') {
    try {
      const centralHost = new URL(central).hostname;
      const pageHost = new URL(pageOrigin).hostname;
      if (isLoopbackHost(centralHost) && !isLoopbackHost(pageHost)) return `${pageOrigin}/invite/${created.code}`;
    } catch {
      // an unreadable address is shown as it is
    }
  }
  if (central) return central;
  return typeof created.directUrl === 'string' && created.directUrl !== '' ? created.directUrl : null;
}

/** The invite page's text for a failed preview or accept. */
export function inviteFailureText(err: unknown, fallback: string): string {
  const f = readFailure(err);
  if (f.status === 404) return INVITE_TEXTS.invalid;
  if (f.status === 410) return f.error ?? INVITE_TEXTS.expired;
  if (fallback === INVITE_TEXTS.loadFailed) return INVITE_TEXTS.loadFailed;
  return f.error ?? (err instanceof Error && err.message ? err.message : fallback);
}

export type FollowResult = 'route' | 'external' | 'refused';

/**
 * Follows an address a server handed back. Only two kinds are followed: one
 * of the client's own routes (a path, or an address on the page's origin),
 * and an http(s) address, which opens through the system opener (a new tab
 * without opener in a browser). Anything else (javascript:, data:, file:, ...)
 * is refused: it would run with the page's rights.
 */
export function followServerAddress(
  address: unknown,
  deps: { navigate: (path: string) => void; pageOrigin: string; openWindow?: (url: string) => void },
): FollowResult {
  if (typeof address !== 'string') return 'refused';
  const text = address.trim();
  // eslint-disable-next-line no-control-regex
  if (text === '' || /[\u0000-\u001f\u007f\\]/.test(text)) return 'refused';
  if (text.startsWith('/') && !text.startsWith('//')) {
    deps.navigate(text);
    return 'route';
  }
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return 'refused';
  }
  if (url.origin === deps.pageOrigin && url.origin !== 'null') {
    deps.navigate(`${url.pathname}${url.search}${url.hash}`);
    return 'route';
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return 'refused';
  if (hasDesktopMember('openExternal')) void desktopCall('openExternal', url.href);
  else (deps.openWindow ?? ((u) => window.open(u, '_blank', 'noopener,noreferrer')))(url.href);
  return 'external';
}

export interface WelcomeQuestion {
  id: string;
  question: string;
  allowMultiple: boolean;
  required: boolean;
  answers: Array<{ id: string; text: string; emoji: string }>;
}

export interface WelcomeSettings {
  questions: WelcomeQuestion[];
  rulesMode: 'structured' | 'markdown';
  rules: Array<{ id: string; content: string }>;
  rulesMarkdown: string;
  bg: string | null;
  serverIcon: string | null;
}

/** A text, a number read as its text, else "". */
const str = v.fallback(v.union([v.string(), v.pipe(v.number(), v.transform(String))]), '');
/** A text that is not empty, else null. */
const address = v.fallback(v.nullable(v.pipe(v.string(), v.nonEmpty())), null);

const AnswerSchema = plainObject({ id: str, text: str, emoji: str });

const QuestionSchema = v.pipe(
  plainObject({ id: str, question: str, allow_multiple: v.optional(v.unknown()), required: v.optional(v.unknown()), answers: listOf(AnswerSchema) }),
  v.transform(
    (q): WelcomeQuestion => ({
      id: q.id,
      question: q.question,
      allowMultiple: q.allow_multiple === true,
      required: q.required === true,
      answers: q.answers.map((a) => ({ id: a.id, text: a.text, emoji: a.emoji })),
    }),
  ),
);

const emptyWelcome = (): WelcomeSettings => ({ questions: [], rulesMode: 'structured', rules: [], rulesMarkdown: '', bg: null, serverIcon: null });

const WelcomeSchema = v.fallback(
  v.pipe(
    plainObject({
      questions: listOf(QuestionSchema),
      rulesMode: v.optional(v.unknown()),
      rules: listOf(plainObject({ id: str, content: str })),
      rulesMarkdown: str,
      bg: address,
      serverIcon: address,
    }),
    v.transform(
      (w): WelcomeSettings => ({
        questions: w.questions,
        rulesMode: w.rulesMode === 'markdown' ? 'markdown' : 'structured',
        rules: w.rules.map((r) => ({ id: r.id, content: r.content })),
        rulesMarkdown: w.rulesMarkdown,
        bg: w.bg,
        serverIcon: w.serverIcon,
      }),
    ),
  ),
  emptyWelcome,
);

/** A realm's welcome settings; anything malformed reads as empty (no questions, structured rules, no images). */
export function readWelcomeSettings(value: unknown): WelcomeSettings {
  return v.parse(WelcomeSchema, value);
}

/** Answers as touched: a list for multiple choice, one id or null for single choice. */
export type OnboardingAnswers = Record<string, string[] | string | null>;

export function toggleAnswer(answers: OnboardingAnswers, question: WelcomeQuestion, answerId: string): OnboardingAnswers {
  const current = answers[question.id];
  if (question.allowMultiple) {
    const list = Array.isArray(current) ? current : [];
    return { ...answers, [question.id]: list.includes(answerId) ? list.filter((a) => a !== answerId) : [...list, answerId] };
  }
  return { ...answers, [question.id]: current === answerId ? null : answerId };
}

export function isAnswered(answers: OnboardingAnswers, question: WelcomeQuestion): boolean {
  const a = answers[question.id];
  return Array.isArray(a) ? a.length > 0 : typeof a === 'string';
}
