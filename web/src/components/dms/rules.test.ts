import { describe, expect, it } from 'vitest';
import { callButton } from '../../calls/callButton';
import { encodeMessageContext } from '../../markup';
import type { DirectMessage } from '../../messages/model';
import { callRowText, contextPreview, conversationSortTime, deliveryMark, joinsPrevious, placeholderAvatar, presenceDot, rowTime, sameShownMessage, searchableMessages } from './rowRules';

describe('the call button of a conversation', () => {
  const base = { otherStatus: 'online', callWithUser: false, blocked: false, lastEndedWithUser: false };
  it.each([
    ['a call with the user is active or ringing', { callWithUser: true, otherStatus: null }, 'hidden'],
    ['no status', { otherStatus: null }, 'disabled'],
    ['invisible', { otherStatus: 'invisible' }, 'disabled'],
    ['blocked either way', { blocked: true }, 'inert'],
    ['the last ended call was with this user', { lastEndedWithUser: true }, 'rejoin'],
    ['otherwise', {}, 'choose-mode'],
  ])('%s', (_name, change, kind) => {
    expect(callButton({ ...base, ...change }).kind).toBe(kind);
  });
});

describe('message rows', () => {
  const at = (senderId: string, minutes: number, messageType = 'user') => ({ senderId, messageType, createdAt: minutes * 60_000 });
  it.each([
    ['same sender within 5 minutes', at('a', 5), at('a', 0), true],
    ['same sender after 5 minutes', at('a', 5.01), at('a', 0), false],
    ['another sender', at('b', 1), at('a', 0), false],
    ['after a system message', at('a', 1), at('a', 0, 'system'), false],
    ['a system message', at('a', 1, 'system'), at('a', 0), false],
    ['the first message', at('a', 1), undefined, false],
  ])('%s joins the previous one: %s', (_name, message, previous, joins) => {
    expect(joinsPrevious(message, previous)).toBe(joins);
  });

  it('draws a message again for any change but its read mark', () => {
    const m: DirectMessage = { id: 'm1', conversationId: 'c', senderId: 'b', recipientId: 'a', text: 'hi', messageType: 'user', createdAt: 1, delivered: true, read: false, reactions: [] };
    expect(sameShownMessage(m, { ...m, read: true })).toBe(true);
    for (const change of [{ text: 'hi!' }, { delivered: false }, { reactions: [] }, { editedAt: 2 }]) expect(sameShownMessage(m, { ...m, ...change })).toBe(false);
    expect([sameShownMessage(undefined, undefined), sameShownMessage(m, undefined)]).toEqual([true, false]);
  });

  it('marks delivery and writes the quoted preview', () => {
    expect([deliveryMark(false), deliveryMark(true)]).toEqual(['✓', '✓✓']);
    expect(contextPreview('  a\n\n b\tc ', false)).toBe('a b c');
    expect(contextPreview('', true)).toBe('(attachment)');
    expect([...contextPreview('é'.repeat(200), false)]).toHaveLength(160);
  });

  it('seeds the avatar generator with the username, only for http(s) addresses', () => {
    expect(placeholderAvatar('a b', 'https://avatars.test/{seed}.svg')).toBe('https://avatars.test/a%20b.svg');
    expect(placeholderAvatar('ann', 'https://avatars.test/?seed=')).toBe('https://avatars.test/?seed=ann');
    expect(placeholderAvatar('ann', 'javascript:alert(1)//')).toBeNull();
    expect(placeholderAvatar('ann', '')).toBeNull();
  });

  it.each([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_000, 1_700_000_000_000],
    ['2023-11-14T22:13:20.000Z', 1_700_000_000_000],
    ['garbage', 0],
    [null, 0],
  ])('orders a conversation by %j', (value, ms) => {
    expect(conversationSortTime(value)).toBe(ms);
  });
});

describe('call rows', () => {
  it.each([
    ['call_started', { actorDisplayName: 'Ann', actorUsername: 'ann' }, 'Ann started a call.'],
    ['call_started', { actorUsername: 'ann' }, 'ann started a call.'],
    ['call_ended', { duration: 3725 }, 'Call lasted 1h 2m 5s.'],
    ['call_ended', { durationSeconds: '125' }, 'Call lasted 2m 5s.'],
    ['call_ended', { duration: 9 }, 'Call lasted 9s.'],
    ['call_ended', {}, 'Call ended.'],
    ['call_missed', {}, 'Missed call.'],
    ['call_cancelled', {}, 'Someone cancelled the call.'],
    ['call_declined', { actorDisplayName: 'Bo' }, 'Bo declined the call.'],
    ['call_transferred', {}, 'Call event.'],
    ['dm_e2ee_upgraded', {}, null],
  ])('%s %j reads %j', (type, data, text) => {
    expect(callRowText(type, data)).toBe(text);
  });
});

describe('what the conversation search reads', () => {
  const base = { conversationId: 'c', recipientId: 'x', delivered: true, read: true, messageType: 'user' as const };
  it('reads the shown text, seconds, whose it is, system rows, forwards and attachments', () => {
    const forwarded = encodeMessageContext({ kind: 'forward', authorLabel: 'ana', previewText: 'the needle' }, 'look');
    const replied = encodeMessageContext({ kind: 'reply', authorLabel: 'ana', previewText: 'q' }, 'answer');
    const read = searchableMessages(
      [
        { ...base, id: 'a', senderId: 'me', text: 'plain', createdAt: 1_700_000_000_999 },
        { ...base, id: 'b', senderId: 'bob', text: forwarded, createdAt: 1_700_000_001_000 },
        { ...base, id: 'c', senderId: 'bob', text: replied, createdAt: 1_700_000_002_000, attachmentUrl: '/f.png', attachmentType: 'image/png' },
        { ...base, id: 'd', senderId: 'bob', text: 'joined', createdAt: 1_700_000_003_000, messageType: 'system' },
      ],
      'me',
    );
    expect(read.map((m) => [m.id, m.text, m.createdAt, m.own, m.system, m.forwarded])).toEqual([
      ['a', 'plain', 1_700_000_000, true, false, false],
      ['b', 'look', 1_700_000_001, false, false, true],
      ['c', 'answer', 1_700_000_002, false, false, false],
      ['d', 'joined', 1_700_000_003, false, true, false],
    ]);
    expect(read[2].attachments).toEqual([{ type: 'image/png' }]);
    expect(read[0].attachments).toEqual([]);
  });
});

describe('the home hub\'s conversation rows', () => {
  const now = new Date(2026, 11, 15, 12, 0, 0).getTime();
  it.each([
    ['under a minute', now - 59_000, 'Now'],
    ['a time a little ahead (clock skew)', now + 5_000, 'Now'],
    ['minutes', now - 59 * 60_000, '59m'],
    ['hours', now - 60 * 60_000, '1h'],
    ['days', now - 6 * 86_400_000, '6d'],
    ['a week or more: month and day', new Date(2026, 10, 3, 9, 0).getTime(), 'Nov 3'],
  ])('time %s', (_name, at, text) => {
    expect(rowTime(at, now)).toBe(text);
  });

  it.each([
    [null, 'grey'],
    ['invisible', 'grey'],
    ['away', 'yellow'],
    ['sleeping', 'indigo'],
    ['online', 'green'],
    ['dnd', 'green'],
  ])('status %s has a %s dot', (status, dot) => {
    expect(presenceDot(status)).toBe(dot);
  });
});
