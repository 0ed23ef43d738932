// Key combinations: their text form ("ctrl+shift+m", "any"), reading them
// back, building one from a key event, matching, and the pill labels.

export interface KeyCombo {
  /** lower-case key name as the key event reports it ("escape", "space", "+", "arrowup") */
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  meta?: boolean;
  /** the special any-key combination, which never matches a key press */
  anyKey?: boolean;
}

export interface KeyEventLike {
  key?: string;
  code?: string;
  ctrlKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

const FLAGS = ['ctrl', 'shift', 'alt', 'meta'] as const;
type Flag = (typeof FLAGS)[number];

const FLAG_WORDS: Record<string, Flag> = { ctrl: 'ctrl', control: 'ctrl', shift: 'shift', alt: 'alt', meta: 'meta', cmd: 'meta' };
const MODIFIER_KEYS = new Set(['control', 'shift', 'alt', 'meta']);

export const ANY_KEY: KeyCombo = { key: 'any', anyKey: true };

/** The key name used in combinations: lower-case, "esc" written "escape", a blank "space". */
export function normalizeKey(key: string): string {
  const lower = key.toLowerCase();
  if (lower === 'esc') return 'escape';
  if (lower === ' ' || lower === 'spacebar') return 'space';
  return lower;
}

export const isModifierKey = (key: string | undefined): boolean => !key || MODIFIER_KEYS.has(key.toLowerCase());

/** The combination of a key event; none for a missing key or a modifier alone. */
export function comboFromEvent(event: KeyEventLike): KeyCombo | null {
  if (!event.key || isModifierKey(event.key)) return null;
  return {
    key: normalizeKey(event.key),
    ctrl: !!event.ctrlKey,
    shift: !!event.shiftKey,
    alt: !!event.altKey,
    meta: !!event.metaKey,
  };
}

/** "ctrl+shift+m"; the "+" key keeps its own sign ("ctrl++"); the any-key combination is "any". */
export function comboToText(combo: KeyCombo): string {
  if (combo.anyKey) return 'any';
  return [...FLAGS.filter((f) => combo[f]), combo.key].join('+');
}

/**
 * Reads a combination's text; null when it cannot be read. Parts are split at
 * "+", trimmed and lower-cased, empty parts dropped, the last part the key.
 * A text ending in "++" (or "+" alone) has the "+" key itself, so a binding
 * of that key reads back as written; "plus" names it too.
 */
export function parseCombo(text: unknown): KeyCombo | null {
  if (typeof text !== 'string') return null;
  const compact = text.replace(/\s+/g, '').toLowerCase();
  if (!compact) return null;
  if (compact === 'any') return { ...ANY_KEY };

  let body = compact;
  let key: string | null = null;
  if (compact === '+' || compact.endsWith('++')) {
    key = '+';
    body = compact.slice(0, -2);
  }
  const parts = body.split('+').filter((p) => p !== '');
  if (key === null) {
    key = parts.pop() ?? null;
    if (key === null) return null;
  }
  const combo: KeyCombo = { key: key === 'plus' ? '+' : normalizeKey(key) };
  for (const part of parts) {
    const flag = FLAG_WORDS[part];
    if (!flag) return null;
    combo[flag] = true;
  }
  return combo;
}

/**
 * Whether a key press matches a binding: equal keys ignoring case and equal
 * modifier flags. The "+" key ignores Shift, which many layouts need to type
 * it. The any-key combination never matches.
 */
export function combosMatch(binding: KeyCombo | null | undefined, pressed: KeyCombo | null | undefined): boolean {
  if (!binding || !pressed || binding.anyKey || pressed.anyKey) return false;
  if (binding.key.toLowerCase() !== pressed.key.toLowerCase()) return false;
  const plus = binding.key === '+';
  return FLAGS.every((f) => (plus && f === 'shift') || !!binding[f] === !!pressed[f]);
}

const KEY_LABELS: Record<string, string> = {
  escape: 'ESC',
  enter: 'ENTER',
  backspace: 'BACKSPACE',
  pageup: 'PAGE UP',
  pagedown: 'PAGE DOWN',
  arrowup: '↑',
  arrowdown: '↓',
  arrowleft: '←',
  arrowright: '→',
  space: 'SPACE',
  any: 'ANY KEY',
  meta: 'CMD',
};

/** The label of a key on its pill. */
export function keyLabel(key: string): string {
  const known = KEY_LABELS[key.toLowerCase()];
  if (known) return known;
  if ([...key].length === 1) return key.toUpperCase();
  return key.replace(/(^|[-_ ])(\p{L})/gu, (_m, sep: string, letter: string) => sep + letter.toUpperCase());
}

/** The pills of a slot: the set modifiers, then the key; "UNASSIGNED" for an empty slot. */
export function comboPills(combo: KeyCombo | null): string[] {
  if (!combo) return ['UNASSIGNED'];
  if (combo.anyKey) return [keyLabel('any')];
  const pills: string[] = [];
  if (combo.ctrl) pills.push('CTRL');
  if (combo.shift) pills.push('SHIFT');
  if (combo.alt) pills.push('ALT');
  if (combo.meta) pills.push('CMD');
  pills.push(keyLabel(combo.key));
  return pills;
}

/** The physical key that started push-to-talk, remembered until it comes up. */
export interface HeldKey {
  code: string;
  key: string;
}

export const heldKeyOf = (event: KeyEventLike): HeldKey => ({ code: event.code ?? '', key: normalizeKey(event.key ?? '') });

/**
 * Whether a key-up ends push-to-talk: the same physical key, whatever
 * modifiers were let go before it (a shifted key may report another
 * character on its way up); without key codes, the same key name.
 */
export function releasesHeldKey(held: HeldKey, event: KeyEventLike): boolean {
  if (held.code && event.code) return held.code === event.code;
  return !!event.key && normalizeKey(event.key) === held.key;
}
