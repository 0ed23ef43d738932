import type { ForumPost } from '../../messages/threads';
import type { TimeFormat } from '../../settings/store';

// The forum's list rules: sorting, the search filter, which view a layout
// allows, and the relative times on the cards.

export type ForumSort = 'latest' | 'newest' | 'oldest';

export const SORT_LABELS: ReadonlyArray<readonly [ForumSort, string]> = [
  ['latest', 'Latest Activity'],
  ['newest', 'Newest'],
  ['oldest', 'Oldest'],
];

/** The posts in the chosen order: latest activity (a post without replies by its creation), newest or oldest first. */
export function sortPosts(posts: readonly ForumPost[], sort: ForumSort): ForumPost[] {
  const activity = (p: ForumPost) => p.last_message_at ?? p.created_at;
  const list = [...posts];
  if (sort === 'latest') return list.sort((a, b) => activity(b) - activity(a));
  if (sort === 'newest') return list.sort((a, b) => b.created_at - a.created_at);
  return list.sort((a, b) => a.created_at - b.created_at);
}

/** The posts whose name, body, author name or display name hold the text (any case). */
export function filterPosts(posts: readonly ForumPost[], query: string): ForumPost[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...posts];
  return posts.filter((p) => [p.name, p.preview_content, p.author_username, p.author_display_name ?? ''].some((f) => f.toLowerCase().includes(q)));
}

export type ForumLayout = 'list' | 'gallery';

/** The view a forum forces ("list" or "gallery"), or null when the user chooses ("user_choice" and anything else). */
export function forcedLayout(forumLayout: unknown): ForumLayout | null {
  return forumLayout === 'list' || forumLayout === 'gallery' ? forumLayout : null;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const relative = new Intl.RelativeTimeFormat('en', { numeric: 'auto' });

/** A post's time: seconds, minutes, hours or days ago under a week, else the date and time. */
export function forumTime(seconds: number, nowMs: number, clock: TimeFormat): string {
  const ago = Math.max(0, Math.floor(nowMs / 1000 - seconds));
  if (ago < 60) return relative.format(-ago, 'second');
  if (ago < 3600) return relative.format(-Math.floor(ago / 60), 'minute');
  if (ago < 86_400) return relative.format(-Math.floor(ago / 3600), 'hour');
  if (ago < 7 * 86_400) return relative.format(-Math.floor(ago / 86_400), 'day');
  const d = new Date(seconds * 1000);
  const minutes = String(d.getMinutes()).padStart(2, '0');
  const time = clock === '24' ? `${String(d.getHours()).padStart(2, '0')}:${minutes}` : `${d.getHours() % 12 || 12}:${minutes} ${d.getHours() < 12 ? 'AM' : 'PM'}`;
  return `${MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()} ${time}`;
}

export const TILE_GAP = 12;
export const TILE_MIN = 220;

/** The gallery's columns for a width: tiles of at least 220 px with 12 px between them. */
export function galleryColumns(width: number): number {
  return Math.max(1, Math.floor((width + TILE_GAP) / (TILE_MIN + TILE_GAP)));
}

export type PostRow = { kind: 'row'; archived: boolean; posts: readonly ForumPost[] } | { kind: 'archived' };

/** The rows of a forum's list: open posts, then the archived section's header and (when expanded) its posts. */
export function postRows(open: readonly ForumPost[], archived: readonly ForumPost[], columns: number, archivedExpanded: boolean): PostRow[] {
  const rows = (posts: readonly ForumPost[], isArchived: boolean): PostRow[] =>
    Array.from({ length: Math.ceil(posts.length / columns) }, (_, i) => ({ kind: 'row', archived: isArchived, posts: posts.slice(i * columns, i * columns + columns) }));
  if (archived.length === 0) return rows(open, false);
  return [...rows(open, false), { kind: 'archived' }, ...(archivedExpanded ? rows(archived, true) : [])];
}
