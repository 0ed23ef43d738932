// Date bounds are local midnights: the rules are checked in one fixed zone with a daylight-saving change.
process.env.TZ = 'America/New_York';

import { describe, expect, it } from 'vitest';
import { appendPage, completionAt, dateRange, filterCount, isDate, mergeFilters, nextCursor, parseQuery, searchParams, snippetOf, type SearchResult } from './searchQuery';

const midnight = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime() / 1000;
const request = (typed: string) => {
  const { text, filters } = parseQuery(typed);
  return searchParams(text, filters);
};

describe('search query', () => {
  it.each([
    ['from:alice hello', { limit: 25, q: 'hello', from: 'alice' }],
    ['from:"Mary Ann" has:image has:image has:gif', { limit: 25, from: 'Mary Ann', has: 'image' }],
    ['mentions:@bob MENTION:carol  hi   there', { limit: 25, q: 'hi there', mentions: 'bob,carol' }],
    ['xfrom:bob', { limit: 25, q: 'xfrom:bob' }],
    ['after:2026-01-01', { limit: 25, date_after: midnight(2026, 1, 2) }],
    ['on:2026-03-08', { limit: 25, date_after: 1772946000, date_before: 1773028800 }],
    ['before:tomorrow hi', { limit: 25, q: 'hi' }],
    ['before:2026-02-30 after:2026-13-01 hi', { limit: 25, q: 'hi' }],
    ['in:#general words', { limit: 25, q: 'in:#general words' }],
    ['from:bob from:bob has:FILE', { limit: 25, from: 'bob', has: 'file' }],
    ['', { limit: 25 }],
  ])('%j asks the realm for %j', (typed, expected) => {
    expect(request(typed)).toEqual(expected);
  });

  it('date bounds: after the end of the day, before its start, on both; the tightest wins; a daylight-saving day has 23 or 25 hours', () => {
    expect(dateRange([{ op: 'on', date: '2026-03-08' }])).toEqual({ after: 1772946000, before: 1772946000 + 23 * 3600 });
    expect(dateRange([{ op: 'on', date: '2026-11-01' }])).toEqual({ after: midnight(2026, 11, 1), before: midnight(2026, 11, 1) + 25 * 3600 });
    expect(
      dateRange([
        { op: 'after', date: '2026-01-01' },
        { op: 'after', date: '2025-06-01' },
        { op: 'before', date: '2026-05-01' },
        { op: 'before', date: '2026-04-01' },
        { op: 'before', date: '' },
      ]),
    ).toEqual({ after: midnight(2026, 1, 2), before: midnight(2026, 4, 1) });
    expect(dateRange([])).toEqual({});
    expect([isDate('2024-02-29'), isDate('2025-02-29'), isDate('2026-1-01'), isDate('NaN')]).toEqual([true, false, false, false]);
  });

  it('panel and inline filters unite; the count is of the panel filters with values', () => {
    const panel = { from: ['bob'], has: ['image' as const], mentions: [], dates: [{ op: 'before' as const, date: '' }, { op: 'on' as const, date: '2026-01-01' }] };
    expect(filterCount(panel)).toBe(3);
    expect(mergeFilters(panel, parseQuery('from:bob from:ann has:link on:2026-02-02').filters)).toEqual({
      from: ['bob', 'ann'],
      has: ['image', 'link'],
      mentions: [],
      dates: [...panel.dates, { op: 'on', date: '2026-02-02' }],
    });
  });

  it("pages: the realm's cursor, else one second past the last result; a repeated result is shown once", () => {
    const r = (id: string, timestamp: number): SearchResult => ({ messageId: id, content: id, timestamp, authorName: 'a', authorAvatar: null, roleColor: null });
    expect([nextCursor([r('1', 50)], 40), nextCursor([r('1', 50)], undefined), nextCursor([], null)]).toEqual([40, 51, undefined]);
    expect(appendPage([r('1', 50), r('2', 49)], [r('2', 49), r('3', 49), r('3', 49)]).map((x) => x.messageId)).toEqual(['1', '2', '3']);
  });

  it.each([
    ['short text', '', { lead: false, before: 'short text', match: '', after: '', trail: false }],
    ['x'.repeat(200), 'nothing', { lead: false, before: 'x'.repeat(160), match: '', after: '', trail: true }],
    [`${'a'.repeat(100)}Needle${'b'.repeat(100)}`, 'needle', { lead: true, before: 'a'.repeat(45), match: 'Needle', after: 'b'.repeat(90), trail: true }],
    ['the needle here', 'NEEDLE', { lead: false, before: 'the ', match: 'needle', after: ' here', trail: false }],
  ])('snippet of %j for %j', (content, query, expected) => {
    expect(snippetOf(content, query)).toEqual(expected);
  });

  it.each([
    ['hello from:al', { op: 'from', partial: 'al', start: 11 }],
    ['has:', { op: 'has', partial: '', start: 4 }],
    ['x in:#gen', { op: 'in', partial: '#gen', start: 5 }],
    ['MENTIONS:b', { op: 'mentions', partial: 'b', start: 9 }],
    ['xfrom:al', null],
    ['from:al ', null],
    ['from:a,b', null],
  ])('completion before the caret in %j', (typed, expected) => {
    expect(completionAt(typed)).toEqual(expected);
  });
});
