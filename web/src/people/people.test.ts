import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { displayNameOf } from './displayName';
import { blockedPeople, useBlockedUsersStore, useNicknamesStore, useNotesStore } from './stores';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  useNicknamesStore.setState({ nicknames: {} });
  useBlockedUsersStore.setState({ blockedUsers: new Set(), linkedIds: [] });
  useNotesStore.setState({ notes: {} });
});

afterEach(() => vi.unstubAllGlobals());

describe('displayNameOf', () => {
  it.each([
    ['nickname wins', { u2: 'Bobby' }, ['u2', 'bob', 'Robert', true], 'Bobby'],
    ['nicknames off: display name', { u2: 'Bobby' }, ['u2', 'bob', 'Robert', false], 'Robert'],
    ['blank display name: username', {}, ['u2', 'bob', '   ', true], 'bob'],
    ['null display name: username', {}, ['u2', 'bob', null, true], 'bob'],
    ['another user\'s nickname is not used', { u3: 'Other' }, ['u2', 'bob', undefined, true], 'bob'],
    ['an inherited key is not a nickname', {}, ['constructor', 'bob', undefined, true], 'bob'],
  ] as const)('%s', (_, nicknames, args, expected) => {
    useNicknamesStore.setState({ nicknames: { ...nicknames } });
    expect(displayNameOf(args[0], args[1], args[2], args[3])).toBe(expected);
  });
});

describe('persisted lists', () => {
  it('blocked users are stored as a list and read back as a set', async () => {
    useBlockedUsersStore.getState().blockUser('c2');
    useBlockedUsersStore.getState().blockUser('c2');
    const stored = localStorage.getItem(STORAGE_KEYS.blockedUsers) ?? '{}';
    expect(JSON.parse(stored).state.blockedUsers).toEqual(['c2']);
    useBlockedUsersStore.setState({ blockedUsers: new Set() });
    localStorage.setItem(STORAGE_KEYS.blockedUsers, stored);
    await useBlockedUsersStore.persist.rehydrate();
    expect(useBlockedUsersStore.getState().isBlocked('c2')).toBe(true);
    useBlockedUsersStore.getState().unblockUser('c2');
    expect(useBlockedUsersStore.getState().isBlocked('c2')).toBe(false);
  });

  it('a damaged stored record reads as empty lists', async () => {
    localStorage.setItem(STORAGE_KEYS.blockedUsers, JSON.stringify({ state: { blockedUsers: 'c2' }, version: 0 }));
    localStorage.setItem(STORAGE_KEYS.nicknames, JSON.stringify({ state: { nicknames: ['x'] }, version: 0 }));
    await useBlockedUsersStore.persist.rehydrate();
    await useNicknamesStore.persist.rehydrate();
    expect(useBlockedUsersStore.getState().blockedUsers.size).toBe(0);
    expect(useNicknamesStore.getState().nicknames).toEqual({});
  });

  it('loads nicknames and notes from server rows, skipping rows without an id or text', () => {
    const rows = [{ target_user_id: 'u2', nickname: 'Bobby', note: 'met at the meetup' }, { target_user_id: 'u3', nickname: '' }, { nickname: 'x', note: 'y' }, null];
    useNicknamesStore.getState().loadNicknames(rows);
    useNotesStore.getState().loadNotes(rows);
    expect(useNicknamesStore.getState().nicknames).toEqual({ u2: 'Bobby' });
    expect(useNotesStore.getState().notes).toEqual({ u2: 'met at the meetup' });
  });

  it('a blank nickname or note removes the entry', () => {
    useNicknamesStore.getState().setNickname('u2', 'Bobby');
    useNicknamesStore.getState().setNickname('u2', '  ');
    useNotesStore.getState().setNote('u2', 'hi');
    useNotesStore.getState().setNote('u2', '');
    expect(useNicknamesStore.getState().nicknames).toEqual({});
    expect(useNotesStore.getState().notes).toEqual({});
  });
});

describe('blocked people', () => {
  const blocked = () => useBlockedUsersStore.getState();
  const people = () => blockedPeople(blocked()).map((p) => [...p.ids]);
  const stored = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.blockedUsers) ?? '{}').state;
  const store = (state: unknown) => localStorage.setItem(STORAGE_KEYS.blockedUsers, JSON.stringify({ state, version: 0 }));

  it('a person blocked by central and realm id is one person, kept together across a reload and unblocked by either way', async () => {
    blocked().blockUser('c-2002', ['3']);
    blocked().blockUser('c-2002', ['3']);
    blocked().blockUser('c-9');
    expect(people()).toEqual([['c-2002', '3'], ['c-9']]);
    expect(stored()).toEqual({ blockedUsers: ['c-2002', '3', 'c-9'], linkedIds: [['c-2002', '3']] });

    const saved = localStorage.getItem(STORAGE_KEYS.blockedUsers) ?? '';
    useBlockedUsersStore.setState({ blockedUsers: new Set(), linkedIds: [] });
    localStorage.setItem(STORAGE_KEYS.blockedUsers, saved);
    await useBlockedUsersStore.persist.rehydrate();
    expect(people()).toEqual([['c-2002', '3'], ['c-9']]);

    blocked().unblockUser('c-2002');
    expect([...blocked().blockedUsers]).toEqual(['c-9']);
    expect(blocked().isBlocked('3')).toBe(false);
    expect(stored()).toEqual({ blockedUsers: ['c-9'], linkedIds: [] });
  });

  it('the same person blocked from a second realm gains that realm id', () => {
    blocked().blockUser('c-2002', ['3']);
    blocked().blockUser('c-2002', ['17']);
    expect(people()).toEqual([['c-2002', '3', '17']]);
    blocked().unblockUser('c-2002');
    expect(blocked().blockedUsers.size).toBe(0);
  });

  it('an id two blocked people share stays blocked until both are unblocked', () => {
    // realm ids are only unique on their realm
    blocked().blockUser('c-1', ['3']);
    blocked().blockUser('c-2', ['3']);
    expect(people()).toEqual([['c-1', '3'], ['c-2', '3']]);
    blocked().unblockUser('c-1', ['3']);
    expect(people()).toEqual([['c-2', '3']]);
    expect(blocked().isBlocked('3')).toBe(true);
    blocked().unblockUser('c-2', ['3']);
    expect(blocked().blockedUsers.size).toBe(0);
  });

  it.each([
    ['a plain list of ids (as stored before ids were linked)', { blockedUsers: ['c-2002', '3'] }, [['c-2002'], ['3']]],
    ['links that are not a list', { blockedUsers: ['c-2002', '3'], linkedIds: { 'c-2002': ['3'] } }, [['c-2002'], ['3']]],
    ['a link naming an id no longer blocked', { blockedUsers: ['c-2002'], linkedIds: [['c-2002', '3']] }, [['c-2002']]],
    ['a second link with the same leading id, and a link that is not a list', { blockedUsers: ['c-1', '3', '4'], linkedIds: [['c-1', '3'], ['c-1', '4'], 'c-1', [7, '4']] }, [['c-1', '3'], ['4']]],
  ])('reads %s', async (_, state, expected) => {
    store(state);
    await useBlockedUsersStore.persist.rehydrate();
    expect(people()).toEqual(expected);
    expect([...blocked().blockedUsers]).toEqual(state.blockedUsers);
  });

  it('an id from a plain stored list unblocks on its own and leaves the others', async () => {
    store({ blockedUsers: ['c-2002', '3'] });
    await useBlockedUsersStore.persist.rehydrate();
    blocked().unblockUser('3');
    expect([...blocked().blockedUsers]).toEqual(['c-2002']);
  });

  it('the list from the central server keeps the realm ids linked to a listed id and drops the rest', () => {
    blocked().blockUser('c-1', ['3']);
    blocked().blockUser('c-2', ['4']);
    blocked().loadBlockedUsers(['c-1', 'c-5', '']);
    expect(people()).toEqual([['c-1', '3'], ['c-5']]);
    expect(blocked().isBlocked('4')).toBe(false);
  });
});
