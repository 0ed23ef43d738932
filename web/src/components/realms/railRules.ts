import * as v from 'valibot';
import { recordOf } from '../../api/schemas';
import { own } from '../../lib/own';
import { isPlainObject } from '../../lib/storage';
import type { RealmSnapshot } from '../../realms/hooks';
import {
  serverItem,
  withoutServerInFolders,
  type LayoutItem,
  type ServerEntry,
  type ServerFolder,
  type ServerStatus,
} from '../../realms/serverRules';

// The realm rail's arithmetic: badge figures, what is shown, where a dragged
// item lands.

export interface BadgeFigures {
  unread: number;
  mentions: number;
  /** unread that are not mentions, at least 0 */
  plain: number;
}

const CountsSchema = recordOf(v.number());
const counts = (value: unknown): Record<string, number> => v.parse(CountsSchema, value);

function isMuted(prefsByChannel: unknown, channelId: string): boolean {
  const prefs = isPlainObject(prefsByChannel) ? own(prefsByChannel, channelId) : undefined;
  return isPlainObject(prefs) && prefs.muted === true;
}

/** The figures of a realm from its snapshot; `summaryMentions` is the central summary's count for it, when it has one. */
export function badgeFigures(snapshot: RealmSnapshot | undefined, summaryMentions?: number): BadgeFigures {
  if (!snapshot) return { unread: 0, mentions: summaryMentions ?? 0, plain: 0 };
  const sum = (map: Record<string, number>) =>
    Object.entries(map).reduce((total, [id, n]) => (isMuted(snapshot.prefsByChannel, id) ? total : total + n), 0);
  const unread = sum(counts(snapshot.unreadByChannel));
  const mentions = summaryMentions ?? sum(counts(snapshot.mentionByChannel));
  return { unread, mentions, plain: Math.max(0, unread - mentions) };
}

export const isOffline = (status: ServerStatus | undefined): boolean => status === 'disconnected' || status === 'reconnecting';

/** The layout as the rail shows it: offline realms and items without a record left out. */
export function visibleLayout(
  layout: LayoutItem[],
  servers: ServerEntry[],
  folders: ServerFolder[],
  status: Record<string, ServerStatus>,
): LayoutItem[] {
  const known = new Set(servers.map((s) => s.url));
  const folderIds = new Set(folders.map((f) => f.id));
  return layout.filter((item) =>
    item.type === 'server' ? known.has(item.url) && !isOffline(status[item.url]) : folderIds.has(item.folderId),
  );
}

export const badgeText = (n: number): string => (n > 99 ? '99+' : String(n));

export type DragItem = { type: 'server'; url: string; fromFolderId?: string } | { type: 'folder'; folderId: string };

/** Drops an item on the gap before layout index `gap`. */
export function dropOnGap(layout: LayoutItem[], folders: ServerFolder[], drag: DragItem, gap: number) {
  let index = gap;
  if (drag.type === 'server' && drag.fromFolderId) {
    const folderAt = layout.findIndex((i) => i.type === 'folder' && i.folderId === drag.fromFolderId);
    const out = withoutServerInFolders(layout, folders, drag.url);
    if (out.layout.length < layout.length && folderAt >= 0 && folderAt < index) index -= 1;
    const next = [...out.layout];
    next.splice(Math.min(index, next.length), 0, serverItem(drag.url));
    return { layout: next, folders: out.folders };
  }
  const own = layout.findIndex((i) =>
    drag.type === 'server' ? i.type === 'server' && i.url === drag.url : i.type === 'folder' && i.folderId === drag.folderId,
  );
  if (own < 0) return { layout, folders };
  const next = [...layout];
  const [item] = next.splice(own, 1);
  if (own < index) index -= 1;
  next.splice(Math.min(index, next.length), 0, item);
  return { layout: next, folders };
}

/** Moves a realm before or after another realm of the same folder. */
export function reorderInFolder(folders: ServerFolder[], folderId: string, url: string, targetUrl: string, place: 'before' | 'after') {
  return folders.map((f) => {
    if (f.id !== folderId || url === targetUrl) return f;
    const rest = f.serverUrls.filter((u) => u !== url);
    const at = rest.indexOf(targetUrl);
    if (at < 0) return f;
    rest.splice(place === 'before' ? at : at + 1, 0, url);
    return { ...f, serverUrls: rest };
  });
}

/** The host, with its port, of a realm's address. */
export function hostWithPort(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}
