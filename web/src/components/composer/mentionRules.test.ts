import { describe, expect, it } from 'vitest';
import { mentionItems, mentionQuery, pickMention } from './mentionRules';

describe('the mention being typed', () => {
  it.each([
    ['@', 1, { start: 0, query: '' }],
    ['hi @an', 6, { start: 3, query: 'an' }],
    ['hi\n@an', 6, { start: 3, query: 'an' }],
    ['mail@an', 7, null],
    ['@ana done', 9, null],
    ['@ana done', 4, { start: 0, query: 'ana' }],
    ['no at', 5, null],
  ])('%j at %i', (value, caret, expected) => {
    expect(mentionQuery(value, caret)).toEqual(expected);
  });
});

describe('mention items', () => {
  const sources = {
    alias: '@everyone',
    roles: [
      { name: 'Mods', position: 2 },
      { name: 'Admins', position: 9 },
      { name: 'Members', position: 1 },
    ],
    members: [{ username: 'ana' }, { username: 'bob' }, { username: 'dana' }],
  };
  it('lists system items, roles highest first and members for a query', () => {
    expect(mentionItems('', sources).map((i) => `${i.section}:${i.label}`)).toEqual([
      'System:@schedule',
      'System:@everyone',
      'Roles:@Admins',
      'Roles:@Mods',
      'Roles:@Members',
      'Members:@ana',
      'Members:@bob',
      'Members:@dana',
    ]);
    expect(mentionItems('AN', sources).map((i) => i.label)).toEqual(['@ana', '@dana']);
    expect(mentionItems('sch', sources).map((i) => i.label)).toEqual(['@schedule']);
    expect(mentionItems('every', sources).map((i) => i.description)).toEqual(['Notify all members']);
  });

  it('keeps 6 roles, 6 members and 12 in all', () => {
    const many = { alias: '@all', roles: Array.from({ length: 9 }, (_, i) => ({ name: `r${i}`, position: i })), members: Array.from({ length: 9 }, (_, i) => ({ username: `u${i}` })) };
    const items = mentionItems('', many);
    expect(items).toHaveLength(12);
    expect(items.filter((i) => i.section === 'Roles').map((i) => i.label)).toEqual(['@r8', '@r7', '@r6', '@r5', '@r4', '@r3']);
    expect(items.filter((i) => i.section === 'Members')).toHaveLength(4);
  });

  it('offers as many members as the caller allows (a group: 8), still 12 in all', () => {
    const members = Array.from({ length: 14 }, (_, i) => ({ username: `u${i}` }));
    const group = mentionItems('', { alias: null, roles: [], members }, 8);
    expect(group.map((i) => i.label)).toEqual(['@schedule', ...members.slice(0, 8).map((m) => `@${m.username}`)]);
    expect(mentionItems('u1', { alias: null, roles: [], members }, 8).map((i) => i.label)).toEqual(['@u1', '@u10', '@u11', '@u12', '@u13']);
    expect(mentionItems('', { alias: '@all', roles: [], members }, 20)).toHaveLength(12);
  });

  it('replaces from the "@" to the caret with the item and a space', () => {
    expect(pickMention('hi @an rest', 3, 6, '@ana')).toEqual({ value: 'hi @ana  rest', caret: 8 });
  });
});
