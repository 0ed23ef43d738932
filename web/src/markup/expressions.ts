import { useSyncExternalStore } from 'react';
import { createHookSlots } from '../lib/hookSlots';
import { emojiShortcodes, loadEmojiShortcodes, subscribeEmojiShortcodes } from './emojiShortcodes';
import type { ExpressionToken } from './tokens';

// How a shortcode token becomes a picture. Realm and personal manifests are
// plugged in by the expressions feature (`setExpressionResolver`); without
// one only Unicode emoji resolve. Text rendered before a manifest or the
// emoji table arrives renders again when it does.

export type ShortcodeToken = Extract<ExpressionToken, { form: 'shortcode' }>;

export type ResolvedExpression =
  | { kind: 'emoji'; text: string }
  | { kind: 'emote' | 'sticker'; src: string; name: string };

export interface ExpressionResolver {
  /** The emote or sticker for the token from the manifests, or null (its loads start on demand). */
  resolve: (token: ShortcodeToken, realmBase: string | null) => ResolvedExpression | null;
  /** Called whenever a manifest arrives. */
  subscribe: (fn: () => void) => () => void;
}

const resolverHooks = createHookSlots<{ resolver: ExpressionResolver | null }>({ resolver: null });
let version = 0;
const listeners = new Set<() => void>();
let following: { resolver: ExpressionResolver; unsubscribe: () => void } | null = null;

function bump(): void {
  version++;
  for (const fn of listeners) fn();
}

/** Listens to the resolver in effect, and redraws when it changes. */
function followResolver(): void {
  const next = resolverHooks.current().resolver;
  if ((following?.resolver ?? null) === next) return;
  following?.unsubscribe();
  following = next ? { resolver: next, unsubscribe: next.subscribe(bump) } : null;
  bump();
}

/** Plugs in the manifest resolver; answers the undo. */
export function setExpressionResolver(next: ExpressionResolver): () => void {
  const undo = resolverHooks.install({ resolver: next });
  followResolver();
  return () => {
    undo();
    followResolver();
  };
}

subscribeEmojiShortcodes(bump);

/**
 * The picture for a shortcode token, or null to leave its text. Manifests
 * first; then, for a bare name (no owner, origin or sticker mark), the
 * Unicode emoji of that shortcode.
 */
export function resolveShortcode(token: ShortcodeToken, realmBase: string | null): ResolvedExpression | null {
  const found = resolverHooks.current().resolver?.resolve(token, realmBase) ?? null;
  if (found) return found;
  if (token.ownerId || token.origin || token.sticker) return null;
  const table = emojiShortcodes();
  if (!table) {
    void loadEmojiShortcodes().catch(() => {});
    return null;
  }
  const emoji = table.get(token.name);
  return emoji ? { kind: 'emoji', text: emoji } : null;
}

const subscribe = (fn: () => void) => {
  listeners.add(fn);
  return () => listeners.delete(fn);
};
const snapshot = () => version;

/** A number that changes whenever tokens may resolve differently. */
export const useExpressionVersion = (): number => useSyncExternalStore(subscribe, snapshot, snapshot);
