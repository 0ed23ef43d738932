process.env.TZ = 'America/New_York';

import { describe, expect, it } from 'vitest';
import { pageOlder, searchConversation, type LocalMessage } from './conversationSearch';
import { parseQuery } from './searchQuery';

const who = { selfName: 'me', selfAvatar: null, otherName: 'Ana Lee', otherAvatar: '/a.png' };
const day = (d: number, h = 12) => new Date(2026, 2, d, h).getTime() / 1000;
const FIXTURE: LocalMessage[] = [
  { id: '1', text: 'Hello there', createdAt: day(1), own: false },
  { id: '2', text: 'hello back, see https://x.test', createdAt: day(2), own: true },
  { id: '3', text: 'a photo', createdAt: day(8, 1), own: false, attachments: [{ type: 'image/png' }] },
  { id: '4', text: 'clip', createdAt: day(8, 23), own: true, attachments: [{ mime: 'video/webm' }] },
  { id: '5', text: 'doc for @Ana', createdAt: day(9), own: true, attachments: [{ type: 'application/pdf' }] },
  { id: '6', text: 'hello joined', createdAt: day(9), own: false, system: true },
  { id: '7', text: 'passed along', createdAt: day(10), own: false, forwarded: true },
];

const ids = (typed: string) => {
  const { text, filters } = parseQuery(typed);
  return searchConversation(FIXTURE, text, filters, who).map((r) => r.messageId);
};

describe('conversation search', () => {
  it.each([
    ['hello', ['2', '1']],
    ['from:ana', ['7', '3', '1']],
    ['from:me hello', ['2']],
    ['has:image', ['3']],
    ['has:video has:image', ['4', '3']],
    ['has:file', ['5', '4', '3']],
    ['has:link', ['2']],
    ['has:embed', ['2']],
    ['has:forward', ['7']],
    ['has:sticker', []],
    ['mentions:ana', ['5']],
    ['on:2026-03-08', ['4', '3']],
    ['after:2026-03-08', ['7', '5']],
    ['before:2026-03-02', ['1']],
    ['before:someday', ['7', '5', '4', '3', '2', '1']],
  ])('%j finds %j (newest first, no system messages)', (typed, expected) => {
    expect(ids(typed)).toEqual(expected);
  });

  it('names the author by side, with fallbacks', () => {
    const [mine] = searchConversation(FIXTURE, 'back', parseQuery('').filters, { ...who, selfName: '' });
    const [theirs] = searchConversation(FIXTURE, 'photo', parseQuery('').filters, { ...who, otherName: '' });
    expect([mine.authorName, theirs.authorName, theirs.authorAvatar]).toEqual(['You', 'User', '/a.png']);
  });

  it('in a group, a message is from its own sender, not from "the other participant"', () => {
    const group: LocalMessage[] = [
      { id: 'g1', text: 'hi all', createdAt: day(1), own: false, senderName: 'Bo', senderAvatar: '/bo.png' },
      { id: 'g2', text: 'hi bo', createdAt: day(2), own: false, senderName: 'Cy' },
      { id: 'g3', text: 'hi both', createdAt: day(3), own: true },
    ];
    const found = (typed: string) => {
      const { text, filters } = parseQuery(typed);
      return searchConversation(group, text, filters, who).map((r) => [r.messageId, r.authorName, r.authorAvatar]);
    };
    expect(found('from:bo')).toEqual([['g1', 'Bo', '/bo.png']]);
    expect(found('from:ana')).toEqual([]);
    expect(found('hi')).toEqual([['g3', 'me', null], ['g2', 'Cy', null], ['g1', 'Bo', '/bo.png']]);
  });

  it('"Search older messages" pages at most ten times and stops when nothing older remains', async () => {
    let left = 3;
    expect(await pageOlder(async () => --left > 0)).toBe(3);
    expect(await pageOlder(async () => true)).toBe(10);
  });
});
