import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { displayNameOf } from './displayName';
import { useBlockedUsersStore, useNicknamesStore, useNotesStore } from './stores';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  useNicknamesStore.setState({ nicknames: {} });
  useBlockedUsersStore.setState({ blockedUsers: new Set() });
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
