import { describe, expect, it } from 'vitest';
import type { NotificationItem } from '../../notifications/records';
import { matchesFilter, mentionRealms, timeAgo, titleOf } from './rules';

const item = (type: string, extra: Partial<NotificationItem> = {}): NotificationItem => ({ id: 'n', type, sourceId: null, messageId: null, readAt: null, createdAt: 0, ...extra });

describe('notification titles', () => {
  it.each([
    [item('dm_message', { payload: { otherDisplayName: 'Alice A', otherUsername: 'alice' }, localPreviewText: 'hi' }), 'Alice A: hi'],
    [item('dm_message', { payload: { otherUsername: 'alice' } }), 'alice sent you a message'],
    [item('dm_message', { actorName: 'al', payload: { otherDisplayName: '  ' } }), 'al sent you a message'],
    [item('dm_message'), 'Someone sent you a message'],
    [item('server_mention', { payload: { senderUsername: 'carol', channelName: 'general' } }), 'carol mentioned you in #general'],
    [item('server_mention', { actorName: 'carol' }), 'carol mentioned you'],
    [item('friend_request', { actorName: 'bob' }), 'bob sent you a friend request'],
    [item('friend_request', { actorName: 'bob', payload: { fromUsername: 'bobby' } }), 'bobby sent you a friend request'],
    [item('group_invite_sent'), 'group invite sent'],
  ])('%#: %s', (input, title) => {
    expect(titleOf(input)).toBe(title);
  });
});

describe('times', () => {
  const now = 10_000_000_000;
  it.each([
    [now / 1000 - 59, 'just now'],
    [now / 1000 + 30, 'just now'],
    [now / 1000 - 60, '1m ago'],
    [now / 1000 - 3599, '59m ago'],
    [now / 1000 - 7200, '2h ago'],
    [now / 1000 - 86_400 * 3 - 5, '3d ago'],
    [null, ''],
  ])('%s', (at, text) => {
    expect(timeAgo(at, now)).toBe(text);
  });
});

describe('filters and realms', () => {
  const items = [
    item('server_mention', { sourceId: 'http://b.example:4200' }),
    item('server_mention', { sourceId: 'http://a.example', readAt: 5 }),
    item('dm_message', { sourceId: 'c1' }),
    item('friend_request', { readAt: 1 }),
  ];
  it('names realms from the registry, else by host, sorted by name', () => {
    expect(mentionRealms(items, [{ url: 'http://a.example', name: 'Zed' }])).toEqual([
      { url: 'http://b.example:4200', name: 'b.example:4200' },
      { url: 'http://a.example', name: 'Zed' },
    ]);
  });
  it.each([
    ['javascript:alert(document.domain)', false],
    ['JavaScript:alert(1)', false],
    ['data:text/html,<b>x</b>', false],
    ['file:///etc/passwd', false],
    ['//realm.example', false],
    ['realm.example', false],
    ['java\tscript:alert(1)', false],
    ['', false],
    ['https://realm.example', true],
    ['http://127.0.0.1:4200', true],
  ])('a mention from %j is a realm entry: %s', (sourceId, listed) => {
    const realms = mentionRealms([item('server_mention', { sourceId })], []);
    expect(realms).toEqual(listed ? [{ url: sourceId, name: new URL(sourceId).host }] : []);
  });
  it.each([
    ['all', null, 4],
    ['unread', null, 2],
    ['dms', null, 1],
    ['mentions', null, 2],
    ['friends', null, 1],
    ['mentions', 'http://a.example', 1],
    ['all', 'http://a.example', 1],
  ] as const)('%s in %s', (filter, realm, count) => {
    expect(items.filter((i) => matchesFilter(i, filter, realm))).toHaveLength(count);
  });
});
