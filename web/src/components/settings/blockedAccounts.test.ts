import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../lib/memoryStorage.testutil';
import { useNicknamesStore } from '../../people';
import { blockedRows, type NameSources } from './blockedAccounts';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  useNicknamesStore.setState({ nicknames: {} });
});

afterEach(() => vi.unstubAllGlobals());

const none: NameSources = { members: new Map(), friends: [], conversations: [] };
const sources = (over: Partial<NameSources>): NameSources => ({ ...none, ...over });
const carol = { id: 'c-2002', ids: ['c-2002', '3'] };

describe('blocked account rows', () => {
  it.each([
    ['a realm member by realm id, with its display name', sources({ members: new Map([['3', { username: 'carol', displayName: 'Carol C' }]]) }), {}, 'Carol C'],
    ['a friend by central id', sources({ friends: [{ id: 'c-2002', username: 'carol' }] }), {}, 'carol'],
    ['the other side of a direct conversation', sources({ conversations: [{ otherUserId: 'c-2002', otherUsername: 'carol' }, { otherUserId: 'c-1' }] }), {}, 'carol'],
    ['a conversation without a name is passed over', sources({ conversations: [{ otherUserId: 'c-2002' }] }), {}, 'c-2002'],
    ['the nickname given to the id the person was found by', sources({ members: new Map([['3', { username: 'carol' }]]) }), { 3: 'Caz' }, 'Caz'],
    ['a nickname alone', none, { 'c-2002': 'Caz' }, 'Caz'],
    ['someone this session does not know: the id', sources({ members: new Map([['4', { username: 'dave' }]]), friends: [{ id: 'c-1', username: 'alice' }] }), {}, 'c-2002'],
  ])('%s', (_, known, nicknames, name) => {
    useNicknamesStore.setState({ nicknames: { ...nicknames } });
    expect(blockedRows([carol], known)).toEqual([{ ...carol, name }]);
  });

  it('each person keeps their own row and ids', () => {
    const rows = blockedRows([carol, { id: 'c-9', ids: ['c-9'] }], sources({ friends: [{ id: 'c-9', username: 'nine' }] }));
    expect(rows.map((r) => [r.id, r.ids, r.name])).toEqual([
      ['c-2002', ['c-2002', '3'], 'c-2002'],
      ['c-9', ['c-9'], 'nine'],
    ]);
  });
});
