import { buildExpressionToken, originOf, type ExpressionKind } from '../markup/tokens';
import { EMOTE_TARGET_PX, pickVariantAddress, STICKER_TARGET_PX, type Expression } from './manifest';

// Where the expression picker takes expressions from (the left column), which
// of them count as outside the current realm, which one is selected, and what
// picking an expression does.

export type PickerTab = 'emojis' | 'stickers';

/** Image sizes of the picker's thumbnails. */
export const EMOTE_THUMB_PX = 32;
export const STICKER_THUMB_PX = 320;

export interface PickerSource {
  /** "default", "personal" or "realm:" + the realm's address */
  id: string;
  kind: 'default' | 'personal' | 'realm';
  name: string;
  /** image address, or null for a text icon */
  icon: string | null;
  /** the text icon: "★" for Default, "P" for Personal, else the name's initial */
  mark: string;
  url: string | null;
  token: string | null;
  isCurrent: boolean;
}

export interface RealmListEntry {
  url: string;
  name?: string | null;
  serverName?: string | null;
  icon?: string | null;
  token?: string | null;
}

export interface SourceInputs {
  isCentral: boolean;
  /** the realm registry's entries (central accounts) */
  realms: readonly RealmListEntry[];
  /** the realm of the session in view */
  current: { url: string; name?: string | null; icon?: string | null; token?: string | null } | null;
  centralOrigin: string | null;
  avatar: string | null;
  canUseExternalEmotes: boolean;
  canUseExternalStickers: boolean;
}

const sameRealm = (a: string | null | undefined, b: string | null | undefined): boolean => !!a && !!b && a.replace(/\/+$/, '') === b.replace(/\/+$/, '');

const initial = (name: string): string => [...name.trim()][0]?.toUpperCase() ?? '?';

export const DEFAULT_SOURCE: PickerSource = { id: 'default', kind: 'default', name: 'Default', icon: null, mark: '★', url: null, token: null, isCurrent: false };

function realmSource(url: string, name: string, icon: string | null | undefined, token: string | null | undefined, isCurrent: boolean): PickerSource {
  return { id: `realm:${url}`, kind: 'realm', name, icon: icon || null, mark: initial(name), url, token: token ?? null, isCurrent };
}

/**
 * The sources in order: Personal (central accounts), the current realm, the
 * other realms by name, Default. Without either outside right only
 * Personal, the current realm and Default remain.
 */
export function pickerSources(input: SourceInputs): PickerSource[] {
  const realms: PickerSource[] = [];
  if (input.isCentral) {
    for (const r of input.realms) {
      const name = r.name?.trim() || r.serverName?.trim() || r.url;
      realms.push(realmSource(r.url, name, r.icon, r.token, sameRealm(r.url, input.current?.url)));
    }
  }
  const cur = input.current;
  if (cur && !realms.some((r) => sameRealm(r.url, cur.url)) && originOf(cur.url) !== input.centralOrigin) {
    realms.push(realmSource(cur.url, cur.name?.trim() || 'Current Server', cur.icon, cur.token, true));
  }
  const current = realms.filter((r) => r.isCurrent);
  const others = realms.filter((r) => !r.isCurrent).sort((a, b) => a.name.localeCompare(b.name));
  const personal: PickerSource[] = input.isCentral
    ? [{ id: 'personal', kind: 'personal', name: 'Personal', icon: input.avatar, mark: 'P', url: null, token: null, isCurrent: false }]
    : [];
  const anyOutside = input.canUseExternalEmotes || input.canUseExternalStickers;
  return [...personal, ...current, ...(anyOutside ? others : []), DEFAULT_SOURCE];
}

/** Personal and realms other than the current one. */
export const isExternalSource = (source: PickerSource): boolean => source.kind === 'personal' || (source.kind === 'realm' && !source.isCurrent);

export interface ExternalRights {
  canUseExternalEmotes: boolean;
  canUseExternalStickers: boolean;
}

/** An outside source without the right of the tab is closed on that tab. */
export function isSourceBlocked(source: PickerSource, tab: PickerTab, rights: ExternalRights): boolean {
  if (!isExternalSource(source)) return false;
  return tab === 'emojis' ? !rights.canUseExternalEmotes : !rights.canUseExternalStickers;
}

/** The user's pick while it is listed, else the current realm, else Personal, else the first. */
export function selectedSource(sources: readonly PickerSource[], pickedId: string | null): PickerSource | null {
  return (
    sources.find((s) => s.id === pickedId) ??
    sources.find((s) => s.kind === 'realm' && s.isCurrent) ??
    sources.find((s) => s.kind === 'personal') ??
    sources[0] ??
    null
  );
}

export type PickerMode = { kind: 'compose' } | { kind: 'react'; messageId: string };

export type PickAction =
  | { kind: 'react'; messageId: string; emoji: string }
  | { kind: 'insertText'; text: string }
  | { kind: 'insertImage'; token: string; src: string; name: string }
  | { kind: 'none' };

/** A Unicode emoji: a reaction in reaction mode, else its text at the caret. */
export function pickEmoji(mode: PickerMode, emoji: string): PickAction {
  return mode.kind === 'react' ? { kind: 'react', messageId: mode.messageId, emoji } : { kind: 'insertText', text: emoji };
}

export interface ExpressionPick {
  expression: Expression;
  kind: ExpressionKind;
  source: PickerSource;
  /** the central server's address (the base and origin of personal expressions) */
  centralUrl: string | null;
  currentRealmUrl: string | null;
  /** the signed-in user's id, the owner of personal expressions that name none */
  userId: string | null;
  rights: ExternalRights;
}

/**
 * An emote or sticker: refused from an outside source without the right;
 * else its token (with the source's address and, for personal ones, the
 * owner) as a reaction, or its image at the caret.
 */
export function pickExpression(mode: PickerMode, pick: ExpressionPick): PickAction {
  const { expression: e, kind, source } = pick;
  if (source.kind === 'default') return { kind: 'none' };
  if (isSourceBlocked(source, kind === 'emote' ? 'emojis' : 'stickers', pick.rights)) return { kind: 'none' };
  const personal = source.kind === 'personal';
  const base = personal ? pick.centralUrl : source.url;
  const src = pickVariantAddress(e, base, kind === 'emote' ? EMOTE_TARGET_PX : STICKER_TARGET_PX);
  const owner = personal ? (e.owner_id !== undefined && e.owner_id !== null && e.owner_id !== '' ? String(e.owner_id) : pick.userId) : null;
  const token = buildExpressionToken(kind, e.name, base, pick.currentRealmUrl, owner);
  if (!token || !src) return { kind: 'none' };
  if (mode.kind === 'react') return { kind: 'react', messageId: mode.messageId, emoji: token };
  return { kind: 'insertImage', token, src, name: e.name };
}

/** Expressions whose name holds the query (any case). */
export function filterByName<T extends { name: string }>(list: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  return q ? list.filter((e) => e.name.toLowerCase().includes(q)) : [...list];
}
