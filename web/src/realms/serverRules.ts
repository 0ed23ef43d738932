import * as v from 'valibot';
import { ServerInfoSchema } from '../api/schemas';
import { readStored } from '../lib/schema';
import { isPlainObject } from '../lib/storage';
import type { ServerInfo } from '../auth/store';

// The realm registry's records and the pure rules on them: preferences,
// identities, icons, and the layout of realms and folders.

export type BadgeMode = 'all' | 'mentions-only';
export type MentionScope = 'everyone' | 'user';

export interface ServerPrefs {
  muted: boolean;
  badgeMode: BadgeMode;
  mentionScope: MentionScope;
}

export type TrustState = 'unverified' | 'trusted' | 'changed' | 'error';

export interface RealmIdentity {
  realmInstanceId: string | null;
  realmKeyFingerprint: string | null;
}

export interface RealmTrust {
  state: TrustState;
  approvedIdentity: RealmIdentity | null;
  seenIdentity: RealmIdentity | null;
  approvedAt: number | null;
  lastSeenAt: number | null;
  lastError: string | null;
}

export interface ServerEntry {
  url: string;
  name: string;
  icon?: string;
  token: string | null;
  info: ServerInfo | null;
  prefs: ServerPrefs;
  realmTrust: RealmTrust;
}

export type ServerStatus = 'idle' | 'connected' | 'reconnecting' | 'disconnected';

export type LayoutItem = { type: 'server'; url: string } | { type: 'folder'; folderId: string };

export interface ServerFolder {
  id: string;
  name: string;
  color: string;
  serverUrls: string[];
  isOpen: boolean;
}

export const DEFAULT_FOLDER_COLOR = '#5865F2';

// Stored registry records (and the synced list) are read through these schemas: a field of the wrong kind
// reads as its default, an entry without an address or a folder without an id is left out.

const text = v.optional(v.fallback(v.nullable(v.string()), null), null);
const finiteOrNull = v.optional(v.fallback(v.nullable(v.pipe(v.number(), v.finite())), null), null);
/** Exactly `true` is on; anything else is off. */
const isTrue = v.optional(v.pipe(v.unknown(), v.transform((x) => x === true)), false);
/** One of `values`, else `fallback`. */
const oneOf = <T extends string>(values: readonly [T, ...T[]], fallback: T) => v.optional(v.fallback(v.picklist(values), fallback), fallback);
/** A plain object (not an array) read through `schema`, else `fallback`. */
const recordOr = <S extends v.GenericSchema, F>(schema: S, fallback: F) =>
  v.optional(v.pipe(v.unknown(), v.transform((x): v.InferOutput<S> | F => (isPlainObject(x) ? v.parse(schema, x) : fallback))), fallback);

const PrefsSchema = v.object({
  muted: isTrue,
  badgeMode: oneOf<BadgeMode>(['all', 'mentions-only'], 'all'),
  mentionScope: oneOf<MentionScope>(['everyone', 'user'], 'everyone'),
});

export function normalizeServerPrefs(value: unknown): ServerPrefs {
  return v.parse(recordOr(PrefsSchema, v.parse(PrefsSchema, {})), value);
}

/**
 * Whether the user's presence is held back from a realm: one presenting a new
 * identity hears nothing until re-approved, and an approved one not before its
 * check in this page's life (begun at `pageStart`) has confirmed it.
 */
export const presenceHeld = (trust: RealmTrust | undefined, pageStart: number): boolean =>
  trust?.state === 'changed' || (trust?.state === 'trusted' && (trust.lastSeenAt ?? 0) < pageStart);

export const unverifiedTrust = (): RealmTrust => ({
  state: 'unverified',
  approvedIdentity: null,
  seenIdentity: null,
  approvedAt: null,
  lastSeenAt: null,
  lastError: null,
});

const IdentitySchema = v.pipe(
  v.object({ realmInstanceId: text, realmKeyFingerprint: text }),
  v.transform((i): RealmIdentity | null => (i.realmInstanceId === null && i.realmKeyFingerprint === null ? null : i)),
);

export function readIdentity(value: unknown): RealmIdentity | null {
  return v.parse(recordOr(IdentitySchema, null), value);
}

/** Equal only when both members are present on both sides and equal. */
export function sameIdentity(a: RealmIdentity | null, b: RealmIdentity | null): boolean {
  if (!a || !b) return false;
  if (!a.realmInstanceId || !a.realmKeyFingerprint || !b.realmInstanceId || !b.realmKeyFingerprint) return false;
  return a.realmInstanceId === b.realmInstanceId && a.realmKeyFingerprint === b.realmKeyFingerprint;
}

const TRUST_STATES: readonly [TrustState, ...TrustState[]] = ['unverified', 'trusted', 'changed', 'error'];
const identity = v.optional(v.pipe(v.unknown(), v.transform(readIdentity)), null);

const TrustSchema = v.object({
  state: oneOf(TRUST_STATES, 'unverified'),
  approvedIdentity: identity,
  seenIdentity: identity,
  approvedAt: finiteOrNull,
  lastSeenAt: finiteOrNull,
  lastError: text,
});

function readTrust(value: unknown): RealmTrust {
  return v.parse(recordOr(TrustSchema, unverifiedTrust()), value);
}

/** The entry's icon: `serverIcon` as given when it begins with "http", else appended to the realm's address. */
export function iconOf(url: string, serverIcon: unknown): string | undefined {
  if (typeof serverIcon !== 'string' || serverIcon === '') return undefined;
  return serverIcon.startsWith('http') ? serverIcon : `${url}${serverIcon}`;
}

const EntrySchema = v.pipe(
  v.object({
    url: v.pipe(v.string(), v.nonEmpty()),
    name: v.fallback(v.optional(v.string()), undefined),
    token: text,
    info: recordOr(ServerInfoSchema, null),
    prefs: v.optional(v.pipe(v.unknown(), v.transform(normalizeServerPrefs))),
    realmTrust: v.optional(v.pipe(v.unknown(), v.transform(readTrust))),
    icon: v.fallback(v.optional(v.pipe(v.string(), v.nonEmpty())), undefined),
  }),
  v.transform((e): ServerEntry => {
    const entry: ServerEntry = {
      url: e.url,
      name: e.name ?? e.info?.name ?? e.url,
      token: e.token,
      info: e.info,
      prefs: e.prefs ?? normalizeServerPrefs(undefined),
      realmTrust: e.realmTrust ?? unverifiedTrust(),
    };
    if (e.icon !== undefined) entry.icon = e.icon;
    return entry;
  }),
);

/** An entry read from storage or from the synced list; null when it has no address. */
export function readEntry(value: unknown): ServerEntry | null {
  return isPlainObject(value) ? readStored(v.nullable(EntrySchema), value, null) : null;
}

/** Entries in order, without damaged or repeated ones. */
export function readEntries(value: unknown): ServerEntry[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: ServerEntry[] = [];
  for (const item of value) {
    const entry = readEntry(item);
    if (!entry || seen.has(entry.url)) continue;
    seen.add(entry.url);
    out.push(entry);
  }
  return out;
}

const FolderSchema = v.object({
  id: v.pipe(v.string(), v.nonEmpty()),
  name: v.optional(v.fallback(v.string(), ''), ''),
  color: v.optional(v.fallback(v.pipe(v.string(), v.nonEmpty()), DEFAULT_FOLDER_COLOR), DEFAULT_FOLDER_COLOR),
  serverUrls: v.optional(v.fallback(v.pipe(v.array(v.unknown()), v.transform((l) => l.filter((u): u is string => typeof u === 'string'))), []), []),
  isOpen: isTrue,
});

const LayoutItemSchema = v.variant('type', [
  v.object({ type: v.literal('server'), url: v.string() }),
  v.object({ type: v.literal('folder'), folderId: v.string() }),
]);

/** The items of a stored list that are plain objects fitting `schema`. */
const recordsOf = <S extends v.GenericSchema>(schema: S, value: unknown): v.InferOutput<S>[] =>
  Array.isArray(value) ? value.filter(isPlainObject).flatMap((x) => readStored(v.nullable(schema), x, null) ?? []) : [];

export function readFolders(value: unknown): ServerFolder[] {
  return recordsOf(FolderSchema, value);
}

export function readLayout(value: unknown): LayoutItem[] {
  return recordsOf(LayoutItemSchema, value);
}

export const serverItem = (url: string): LayoutItem => ({ type: 'server', url });
export const folderItem = (folderId: string): LayoutItem => ({ type: 'folder', folderId });

/**
 * A URL belongs only to the first folder that lists it; folders without URLs
 * are dropped; layout realm items whose URL is in a folder, repeated realm
 * items and folder items of unknown or repeated folders are dropped.
 */
export function sanitizeLayout(layout: LayoutItem[], folders: ServerFolder[]): { layout: LayoutItem[]; folders: ServerFolder[] } {
  const claimed = new Set<string>();
  const keptFolders: ServerFolder[] = [];
  const folderIds = new Set<string>();
  for (const folder of folders) {
    if (folderIds.has(folder.id)) continue;
    const urls: string[] = [];
    for (const url of folder.serverUrls) {
      if (claimed.has(url)) continue;
      claimed.add(url);
      urls.push(url);
    }
    if (urls.length === 0) continue;
    folderIds.add(folder.id);
    keptFolders.push({ ...folder, serverUrls: urls });
  }
  const seenServers = new Set<string>();
  const seenFolders = new Set<string>();
  const kept: LayoutItem[] = [];
  for (const item of layout) {
    if (item.type === 'server') {
      if (claimed.has(item.url) || seenServers.has(item.url)) continue;
      seenServers.add(item.url);
      kept.push(item);
    } else if (item.type === 'folder') {
      if (!folderIds.has(item.folderId) || seenFolders.has(item.folderId)) continue;
      seenFolders.add(item.folderId);
      kept.push(item);
    }
  }
  return { layout: kept, folders: keptFolders };
}

/** Removes `url` from every folder; folders left empty disappear with their layout items. */
export function withoutServerInFolders(layout: LayoutItem[], folders: ServerFolder[], url: string) {
  const nextFolders: ServerFolder[] = [];
  const dropped = new Set<string>();
  for (const f of folders) {
    if (!f.serverUrls.includes(url)) {
      nextFolders.push(f);
      continue;
    }
    const urls = f.serverUrls.filter((u) => u !== url);
    if (urls.length === 0) dropped.add(f.id);
    else nextFolders.push({ ...f, serverUrls: urls });
  }
  const nextLayout = layout.filter((i) => !(i.type === 'folder' && dropped.has(i.folderId)));
  return { layout: nextLayout, folders: nextFolders };
}

export function createFolderIn(
  layout: LayoutItem[],
  folders: ServerFolder[],
  urls: string[],
  id: string,
  name?: string,
): { layout: LayoutItem[]; folders: ServerFolder[]; folder: ServerFolder } {
  let state = { layout, folders };
  for (const url of urls) state = withoutServerInFolders(state.layout, state.folders, url);
  const folder: ServerFolder = {
    id,
    name: name && name.trim() !== '' ? name : `Folder ${folders.length + 1}`,
    color: DEFAULT_FOLDER_COLOR,
    serverUrls: [...new Set(urls)],
    isOpen: false,
  };
  const set = new Set(urls);
  const firstIndex = state.layout.findIndex((i) => i.type === 'server' && set.has(i.url));
  const rest = state.layout.filter((i) => !(i.type === 'server' && set.has(i.url)));
  const insertAt = firstIndex < 0 ? rest.length : state.layout.slice(0, firstIndex).filter((i) => !(i.type === 'server' && set.has(i.url))).length;
  rest.splice(insertAt, 0, folderItem(id));
  return { layout: rest, folders: [...state.folders, folder], folder };
}

export function deleteFolderIn(layout: LayoutItem[], folders: ServerFolder[], folderId: string) {
  const folder = folders.find((f) => f.id === folderId);
  if (!folder) return { layout, folders };
  const index = layout.findIndex((i) => i.type === 'folder' && i.folderId === folderId);
  const next = layout.filter((i) => !(i.type === 'folder' && i.folderId === folderId));
  const items = folder.serverUrls.map(serverItem);
  next.splice(index < 0 ? next.length : index, 0, ...items);
  return { layout: next, folders: folders.filter((f) => f.id !== folderId) };
}

export function addServerToFolderIn(layout: LayoutItem[], folders: ServerFolder[], url: string, folderId: string) {
  if (!folders.some((f) => f.id === folderId)) return { layout, folders };
  const withoutItem = layout.filter((i) => !(i.type === 'server' && i.url === url));
  // Leave every other folder first; the target keeps its place even when it held only this realm.
  const others = folders.map((f) => (f.id === folderId ? { ...f, serverUrls: f.serverUrls.filter((u) => u !== url) } : f));
  const stripped: ServerFolder[] = [];
  const dropped = new Set<string>();
  for (const f of others) {
    if (f.id === folderId) {
      stripped.push({ ...f, serverUrls: [...f.serverUrls, url] });
    } else if (f.serverUrls.includes(url)) {
      const urls = f.serverUrls.filter((u) => u !== url);
      if (urls.length === 0) dropped.add(f.id);
      else stripped.push({ ...f, serverUrls: urls });
    } else {
      stripped.push(f);
    }
  }
  return { layout: withoutItem.filter((i) => !(i.type === 'folder' && dropped.has(i.folderId))), folders: stripped };
}

export function removeServerFromFolderIn(layout: LayoutItem[], folders: ServerFolder[], url: string, folderId: string) {
  const folder = folders.find((f) => f.id === folderId);
  if (!folder || !folder.serverUrls.includes(url)) return { layout, folders };
  const index = layout.findIndex((i) => i.type === 'folder' && i.folderId === folderId);
  const urls = folder.serverUrls.filter((u) => u !== url);
  if (urls.length === 0) {
    const next = layout.filter((i) => !(i.type === 'folder' && i.folderId === folderId));
    next.splice(index < 0 ? next.length : index, 0, serverItem(url));
    return { layout: next, folders: folders.filter((f) => f.id !== folderId) };
  }
  const next = [...layout];
  next.splice(index < 0 ? next.length : index + 1, 0, serverItem(url));
  return { layout: next, folders: folders.map((f) => (f.id === folderId ? { ...f, serverUrls: urls } : f)) };
}

/** The layout as stored or synced, or one realm item per entry when there is none. */
export function layoutForEntries(entries: ServerEntry[], layout: LayoutItem[] | null): LayoutItem[] {
  return layout ?? entries.map((e) => serverItem(e.url));
}

/** The first character, upper-cased, of the name without emoji and blanks; else the name's first character; else "?". */
export function realmInitial(name: string | null | undefined): string {
  const text = name ?? '';
  const plain = text.replace(/\p{Extended_Pictographic}|\p{Regional_Indicator}|[\u{1F3FB}-\u{1F3FF}]|\u200d|\ufe0f|\u20e3|\s/gu, '');
  const first = [...plain][0] ?? [...text][0];
  return first ? first.toUpperCase() : '?';
}
