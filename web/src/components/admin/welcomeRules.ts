// The welcome board editor's rules: reading the board and when it may be enabled.

export interface WelcomeAnswer {
  id: string;
  text: string;
  emoji: string | null;
  role_ids: string[];
  channel_ids: string[];
}

export interface WelcomeQuestion {
  id: string;
  question: string;
  allow_multiple: boolean;
  required: boolean;
  answers: WelcomeAnswer[];
}

export interface WelcomeRule {
  id: string;
  content: string;
}

export interface WelcomeBoard {
  enabled: boolean;
  bg: string;
  rulesMode: 'structured' | 'markdown';
  rulesMarkdown: string;
  rules: WelcomeRule[];
  questions: WelcomeQuestion[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const idOf = (v: unknown) => ((typeof v === 'string' && v !== '') || (typeof v === 'number' && Number.isFinite(v)) ? String(v) : null);
const ids = (v: unknown) => (Array.isArray(v) ? v.map(idOf).filter((x): x is string => x !== null) : []);
const list = (v: unknown) => (Array.isArray(v) ? v.filter(isObject) : []);

export function readAnswer(a: Record<string, unknown>): WelcomeAnswer | null {
  const id = idOf(a.id);
  if (id === null) return null;
  return { id, text: typeof a.text === 'string' ? a.text : '', emoji: typeof a.emoji === 'string' && a.emoji ? a.emoji : null, role_ids: ids(a.role_ids), channel_ids: ids(a.channel_ids) };
}

export function readQuestion(q: Record<string, unknown>): WelcomeQuestion | null {
  const id = idOf(q.id);
  if (id === null) return null;
  return {
    id,
    question: typeof q.question === 'string' ? q.question : '',
    allow_multiple: q.allow_multiple === true || q.allow_multiple === 1,
    required: q.required === true || q.required === 1,
    answers: list(q.answers)
      .map(readAnswer)
      .filter((a): a is WelcomeAnswer => a !== null),
  };
}

export function readWelcomeBoard(reply: unknown): WelcomeBoard {
  const r = isObject(reply) ? reply : {};
  return {
    enabled: r.enabled === true,
    bg: typeof r.bg === 'string' ? r.bg : '',
    rulesMode: r.rulesMode === 'markdown' ? 'markdown' : 'structured',
    rulesMarkdown: typeof r.rulesMarkdown === 'string' ? r.rulesMarkdown : '',
    rules: list(r.rules)
      .map((x) => ({ id: idOf(x.id), content: typeof x.content === 'string' ? x.content : '' }))
      .filter((x): x is WelcomeRule => x.id !== null),
    questions: list(r.questions)
      .map(readQuestion)
      .filter((q): q is WelcomeQuestion => q !== null),
  };
}

/** At least two questions, and non-blank markdown rules (markdown mode) or at least one structured rule. */
export function welcomeReady(board: Pick<WelcomeBoard, 'questions' | 'rulesMode' | 'rulesMarkdown' | 'rules'>): boolean {
  const rules = board.rulesMode === 'markdown' ? board.rulesMarkdown.trim() !== '' : board.rules.length > 0;
  return board.questions.length >= 2 && rules;
}

export interface Choice {
  id: string;
  name: string;
}

/** Roles an answer can grant: every role but the default one. */
export function grantableRoles(list: readonly unknown[]): Choice[] {
  return list
    .filter(isObject)
    .filter((r) => !(r.is_default === true || r.is_default === 1))
    .map((r) => ({ id: idOf(r.id), name: typeof r.name === 'string' ? r.name : '' }))
    .filter((r): r is Choice => r.id !== null);
}

// "text" is the older name of a basic channel
const REVEALABLE = new Set(['basic', 'text', 'announcement']);

/** Channels an answer can reveal: basic and announcement channels. */
export function revealableChannels(list: readonly unknown[]): Choice[] {
  return list
    .filter(isObject)
    .filter((c) => REVEALABLE.has(String(c.type)))
    .map((c) => ({ id: idOf(c.id), name: typeof c.name === 'string' ? c.name : '' }))
    .filter((c): c is Choice => c.id !== null);
}

/** The id list with `id` added or taken out. */
export const toggleId = (list: readonly string[], id: string): string[] => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]);
