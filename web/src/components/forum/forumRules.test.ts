process.env.TZ = 'UTC';

import { describe, expect, it } from 'vitest';
import type { ForumPost } from '../../messages/threads';
import { filterPosts, forcedLayout, forumTime, galleryColumns, postRows, sortPosts } from './forumRules';

const post = (id: string, created_at: number, last_message_at: number | null, extra: Partial<ForumPost> = {}): ForumPost => ({
  id,
  channel_id: 'f',
  parent_message_id: null,
  name: `Post ${id}`,
  created_by: '1',
  created_at,
  archived: false,
  last_message_at,
  author_username: 'ana',
  author_avatar: null,
  author_account_type: 'local',
  author_display_name: null,
  preview_content: '',
  reply_count: 0,
  cover_image: null,
  body_attachments: null,
  ...extra,
});

describe('forum rules', () => {
  const posts = [post('a', 100, 500), post('b', 300, null), post('c', 200, 250)];

  it.each([
    ['latest', ['a', 'b', 'c']],
    ['newest', ['b', 'c', 'a']],
    ['oldest', ['a', 'c', 'b']],
  ] as const)('sorted by %s', (sort, ids) => {
    expect(sortPosts(posts, sort).map((p) => p.id)).toEqual(ids);
  });

  it('filters on name, body, author and display name in any case', () => {
    const list = [post('1', 1, null, { name: 'Camping tips' }), post('2', 1, null, { preview_content: 'best TENT' }), post('3', 1, null, { author_display_name: 'Tent Fan' }), post('4', 1, null, { author_username: 'tentmaker' }), post('5', 1, null)];
    expect(filterPosts(list, ' tent ').map((p) => p.id)).toEqual(['2', '3', '4']);
    expect(filterPosts(list, '').length).toBe(5);
  });

  it.each([
    ['list', 'list'],
    ['gallery', 'gallery'],
    ['user_choice', null],
    [null, null],
    ['GALLERY', null],
  ])('layout %j forces %j', (layout, forced) => {
    expect(forcedLayout(layout)).toBe(forced);
  });

  const now = Date.UTC(2026, 2, 10, 12, 0, 0);
  const at = (secondsAgo: number) => now / 1000 - secondsAgo;
  it.each([
    [0, '24', 'now'],
    [59, '24', '59 seconds ago'],
    [60, '24', '1 minute ago'],
    [3599, '24', '59 minutes ago'],
    [3600, '24', '1 hour ago'],
    [86_399, '24', '23 hours ago'],
    [86_400, '24', 'yesterday'],
    [6 * 86_400, '24', '6 days ago'],
    [7 * 86_400, '24', 'Mar 3, 2026 12:00'],
    [7 * 86_400 + 11 * 3600, '12', 'Mar 3, 2026 1:00 AM'],
    [-30, '24', 'now'],
  ] as const)('%i seconds ago (%s-hour clock) reads %j', (ago, clock, text) => {
    expect(forumTime(at(ago), now, clock)).toBe(text);
  });

  it.each([
    [0, 1],
    [451, 1],
    [452, 2],
    [683, 2],
    [684, 3],
    [1200, 5],
  ])('a gallery %i px wide has %i columns', (width, columns) => {
    expect(galleryColumns(width)).toBe(columns);
  });

  it('lays posts out in rows of the columns, the archived header after the open posts, archived rows only when expanded', () => {
    const open = ['1', '2', '3', '4', '5'].map((id) => post(id, 1, null));
    const archived = ['x', 'y'].map((id) => post(id, 1, null, { archived: true }));
    const shape = (rows: ReturnType<typeof postRows>) => rows.map((r) => (r.kind === 'row' ? `${r.archived ? 'A' : ''}${r.posts.map((p) => p.id).join('')}` : 'header'));
    expect(shape(postRows(open, archived, 2, false))).toEqual(['12', '34', '5', 'header']);
    expect(shape(postRows(open, archived, 2, true))).toEqual(['12', '34', '5', 'header', 'Axy']);
    expect(shape(postRows(open, [], 1, true))).toEqual(['1', '2', '3', '4', '5']);
    expect(shape(postRows([], archived, 3, true))).toEqual(['header', 'Axy']);
  });
});
