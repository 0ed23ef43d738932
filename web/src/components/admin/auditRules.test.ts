import { describe, expect, it } from 'vitest';
import { AUDIT_CATEGORIES, actionsLabel, actorName, auditQuery, daySeconds, detailRows, humanize, readAuditPage, toggleCategory, NO_FILTER } from './auditRules';

const member = AUDIT_CATEGORIES.find((c) => c.id === 'member')!.types;

describe('audit queries', () => {
  it.each([
    ['no filter', NO_FILTER, null, 'limit=50'],
    ['the member category', { ...NO_FILTER, types: member }, null, `limit=50&action_types=${encodeURIComponent(member.join(','))}`],
    ['actor and cursor', { ...NO_FILTER, actorId: '7' }, 'c9', 'limit=50&actor_id=7&cursor=c9'],
    [
      'days as local bounds',
      { ...NO_FILTER, from: '2026-03-07', to: '2026-03-08' },
      null,
      `limit=50&after=${new Date(2026, 2, 7).getTime() / 1000}&before=${new Date(2026, 2, 8, 23, 59, 59).getTime() / 1000}`,
    ],
    ['a day that is not one', { ...NO_FILTER, from: 'yesterday' }, null, 'limit=50'],
  ])('%s', (_name, filter, cursor, query) => {
    expect(auditQuery(filter, cursor).toString()).toBe(query);
  });

  it('the member category has its 13 types', () => {
    expect(member).toHaveLength(13);
    expect(daySeconds('2026-02-30')).not.toBeNull();
  });

  it.each([
    ['adds the missing types of a category', ['MEMBER_KICK', 'ROLE_CREATE'], ['ROLE_CREATE', 'ROLE_UPDATE', 'ROLE_DELETE'], ['MEMBER_KICK', 'ROLE_CREATE', 'ROLE_UPDATE', 'ROLE_DELETE']],
    ['removes a whole selected category', ['MEMBER_KICK', 'ROLE_CREATE', 'ROLE_UPDATE', 'ROLE_DELETE'], ['ROLE_CREATE', 'ROLE_UPDATE', 'ROLE_DELETE'], ['MEMBER_KICK']],
  ])('%s', (_name, selected, types, expected) => {
    expect(toggleCategory(selected, types)).toEqual(expected);
  });

  it.each([
    [[], 'All actions'],
    [['MEMBER_KICK'], 'Member Kick'],
    [['MEMBER_KICK', 'ROLE_CREATE'], '2 actions'],
  ])('label of %j', (selected, label) => {
    expect(actionsLabel(selected)).toBe(label);
  });
});

describe('audit entries', () => {
  it.each([
    ['MEMBER_KICK', 'Member Kick'],
    ['theater_youtube_cookies_updated', 'Theater Youtube Cookies Updated'],
    ['reason', 'Reason'],
  ])('%s reads "%s"', (constant, text) => {
    expect(humanize(constant)).toBe(text);
  });

  it('names the actor from the page, the member list, the id, or "System"', () => {
    const users = new Map([
      ['1', { display_name: 'Boss', username: 'owner' }],
      ['2', { display_name: null, username: 'bob' }],
    ]);
    const members = new Map([['3', 'carol']]);
    expect(['1', '2', '3', '4', null].map((id) => actorName(id, users, members))).toEqual(['Boss', 'bob', 'carol', '4', 'System']);
  });

  it('shows details with "Change" for before/after, changes under their keys, objects as JSON and null as "—"', () => {
    expect(detailRows({ before: 1, after: null, reason: 'spam', target: { id: 2 }, changes: { name: { before: 'a', after: 'b' } } })).toEqual([
      { label: 'Change', value: '1 → —' },
      { label: 'Reason', value: 'spam' },
      { label: 'Target', value: '{"id":2}' },
      { label: 'Name', value: 'a → b' },
    ]);
    expect(detailRows(null)).toEqual([]);
  });

  it('reads a page, with details given as JSON text, and leaves out entries without id or action', () => {
    const page = readAuditPage({
      logs: [
        { id: 1, actor_id: 5, action_type: 'ROLE_CREATE', created_at: 10, details: '{"name":"x"}' },
        { id: 2, action_type: 'MEMBER_KICK', created_at: 11, details: 'not json' },
        { action_type: 'MEMBER_KICK' },
        { id: 3 },
      ],
      users: { 5: { display_name: '', username: 'eve' }, bad: 'x' },
      cursor: 2,
      total: 40,
    });
    expect(page.entries).toEqual([
      { id: '1', actorId: '5', action: 'ROLE_CREATE', at: 10, details: { name: 'x' } },
      { id: '2', actorId: null, action: 'MEMBER_KICK', at: 11, details: null },
    ]);
    expect([...page.users]).toEqual([['5', { display_name: null, username: 'eve' }]]);
    expect([page.cursor, page.total]).toEqual(['2', 40]);
  });
});
