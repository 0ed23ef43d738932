import { describe, expect, it } from 'vitest';
import {
  addServerToFolderIn,
  createFolderIn,
  deleteFolderIn,
  normalizeServerPrefs,
  readEntries,
  readFolders,
  readLayout,
  realmInitial,
  removeServerFromFolderIn,
  sameIdentity,
  sanitizeLayout,
  type LayoutItem,
  type ServerFolder,
} from './serverRules';

const s = (url: string): LayoutItem => ({ type: 'server', url });
const f = (folderId: string): LayoutItem => ({ type: 'folder', folderId });
const folder = (id: string, serverUrls: string[]): ServerFolder => ({ id, name: id, color: '#5865F2', serverUrls, isOpen: false });

describe('layout sanitising', () => {
  it('keeps a realm only in the first folder that lists it, never also at top level', () => {
    const out = sanitizeLayout(
      [s('a'), f('F1'), s('b'), f('F2'), s('a'), f('F1'), f('ghost')],
      [folder('F1', ['a', 'c']), folder('F2', ['a']), folder('F1', ['d'])],
    );
    expect(out.folders).toEqual([folder('F1', ['a', 'c'])]);
    expect(out.layout).toEqual([f('F1'), s('b')]);
  });
});

describe('folders', () => {
  it('a new folder takes the place of the first of its realms and is named by count', () => {
    const out = createFolderIn([s('a'), s('b'), s('c')], [folder('X', ['z'])], ['c', 'b'], 'N');
    expect(out.layout).toEqual([s('a'), f('N')]);
    expect(out.folder).toMatchObject({ id: 'N', name: 'Folder 2', serverUrls: ['c', 'b'], color: '#5865F2' });
  });

  it('deleting a folder puts its realms where it stood, in folder order', () => {
    const out = deleteFolderIn([s('a'), f('F'), s('d')], [folder('F', ['c', 'b'])], 'F');
    expect(out).toEqual({ layout: [s('a'), s('c'), s('b'), s('d')], folders: [] });
  });

  it('moving a realm into another folder empties and removes the first one', () => {
    const out = addServerToFolderIn([f('A'), f('B')], [folder('A', ['x']), folder('B', ['y'])], 'x', 'B');
    expect(out).toEqual({ layout: [f('B')], folders: [folder('B', ['y', 'x'])] });
    const top = addServerToFolderIn([s('x'), f('B')], [folder('B', ['y'])], 'x', 'B');
    expect(top.layout).toEqual([f('B')]);
  });

  it('the last realm leaving a folder replaces it; another goes right after it', () => {
    expect(removeServerFromFolderIn([s('a'), f('F'), s('b')], [folder('F', ['x'])], 'x', 'F')).toEqual({
      layout: [s('a'), s('x'), s('b')],
      folders: [],
    });
    expect(removeServerFromFolderIn([f('F'), s('b')], [folder('F', ['x', 'y'])], 'x', 'F')).toEqual({
      layout: [f('F'), s('x'), s('b')],
      folders: [folder('F', ['y'])],
    });
  });
});

describe('realm records', () => {
  it.each([
    [undefined, { muted: false, badgeMode: 'all', mentionScope: 'everyone' }],
    [{ muted: true, badgeMode: 'mentions-only', mentionScope: 'user' }, { muted: true, badgeMode: 'mentions-only', mentionScope: 'user' }],
    [{ muted: 'yes', badgeMode: 'none', mentionScope: 1 }, { muted: false, badgeMode: 'all', mentionScope: 'everyone' }],
  ])('preferences %j read as %j', (value, expected) => {
    expect(normalizeServerPrefs(value)).toEqual(expected);
  });

  it.each([
    [{ realmInstanceId: 'i', realmKeyFingerprint: 'k' }, { realmInstanceId: 'i', realmKeyFingerprint: 'k' }, true],
    [{ realmInstanceId: 'i', realmKeyFingerprint: 'k' }, { realmInstanceId: 'i', realmKeyFingerprint: 'k2' }, false],
    [{ realmInstanceId: 'i', realmKeyFingerprint: null }, { realmInstanceId: 'i', realmKeyFingerprint: null }, false],
    [null, null, false],
  ])('identities %j and %j are equal: %s', (a, b, equal) => {
    expect(sameIdentity(a, b)).toBe(equal);
  });

  it('reads stored entries, folders and layout items of the wrong shape as far as they fit', () => {
    const [entry, ...rest] = readEntries([
      { url: 'http://r.test', info: { name: { x: 1 }, serverIcon: 5 }, token: 7, prefs: [], realmTrust: { state: 'odd', approvedAt: 'x', seenIdentity: { realmInstanceId: 'i' } }, icon: '' },
      { url: '' },
      ['http://array.test'],
      'http://text.test',
      { url: 'http://r.test', name: 'repeat' },
    ]);
    expect(rest).toEqual([]);
    expect(entry).toEqual({
      url: 'http://r.test',
      name: 'http://r.test',
      token: null,
      info: { name: undefined, serverIcon: null },
      prefs: { muted: false, badgeMode: 'all', mentionScope: 'everyone' },
      realmTrust: {
        state: 'unverified',
        approvedIdentity: null,
        seenIdentity: { realmInstanceId: 'i', realmKeyFingerprint: null },
        approvedAt: null,
        lastSeenAt: null,
        lastError: null,
      },
    });
    expect(readFolders([{ id: 'f', name: 3, color: '', serverUrls: ['a', 2], isOpen: 'yes', extra: 1 }, { id: '' }, ['f']])).toEqual([
      { id: 'f', name: '', color: '#5865F2', serverUrls: ['a'], isOpen: false },
    ]);
    expect(readLayout([{ type: 'server', url: 'a', x: 1 }, { type: 'folder', folderId: 2 }, { type: 'other' }, null])).toEqual([{ type: 'server', url: 'a' }]);
  });

  it.each([
    ['test realm', 'T'],
    ['🎮 Games', 'G'],
    ['  42 club', '4'],
    ['🎮', '🎮'],
    ['', '?'],
  ])('the initial of %j is %j', (name, initial) => {
    expect(realmInitial(name)).toBe(initial);
  });
});
