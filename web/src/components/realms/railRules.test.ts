import { describe, expect, it } from 'vitest';
import type { LayoutItem, ServerFolder } from '../../realms/serverRules';
import { badgeFigures, dropOnGap, reorderInFolder, visibleLayout } from './railRules';

const s = (url: string): LayoutItem => ({ type: 'server', url });
const f = (folderId: string): LayoutItem => ({ type: 'folder', folderId });
const folder = (id: string, serverUrls: string[]): ServerFolder => ({ id, name: id, color: '#5865F2', serverUrls, isOpen: true });

describe('badge figures', () => {
  const snapshot = {
    unreadByChannel: { a: 5, b: 3, muted: 10 },
    mentionByChannel: { a: 2, muted: 4 },
    prefsByChannel: { muted: { muted: true } },
  };
  it('count unmuted channels, and prefer the central summary for mentions', () => {
    expect(badgeFigures(snapshot)).toEqual({ unread: 8, mentions: 2, plain: 6 });
    expect(badgeFigures(snapshot, 9)).toEqual({ unread: 8, mentions: 9, plain: 0 });
    expect(badgeFigures(undefined)).toEqual({ unread: 0, mentions: 0, plain: 0 });
  });
});

describe('rail layout', () => {
  it('leaves out offline realms and unknown items', () => {
    const servers = ['a', 'b', 'c'].map((url) => ({ url }) as never);
    expect(
      visibleLayout([s('a'), s('b'), s('c'), s('ghost'), f('F'), f('G')], servers, [folder('F', ['x'])], { b: 'disconnected', c: 'reconnecting' }),
    ).toEqual([s('a'), f('F')]);
  });

  it('dropping the only realm of a folder on a gap removes the folder and shifts the gap', () => {
    const out = dropOnGap([s('a'), f('F'), s('b')], [folder('F', ['x'])], { type: 'server', url: 'x', fromFolderId: 'F' }, 3);
    expect(out).toEqual({ layout: [s('a'), s('b'), s('x')], folders: [] });
  });

  it('moves a top-level item to a gap, counting its own slot', () => {
    expect(dropOnGap([s('a'), s('b'), s('c')], [], { type: 'server', url: 'a' }, 2).layout).toEqual([s('b'), s('a'), s('c')]);
    expect(dropOnGap([s('a'), s('b'), f('F')], [folder('F', ['x'])], { type: 'folder', folderId: 'F' }, 0).layout).toEqual([f('F'), s('a'), s('b')]);
  });

  it('reorders inside a folder before or after the target', () => {
    expect(reorderInFolder([folder('F', ['a', 'b', 'c'])], 'F', 'a', 'c', 'after')[0].serverUrls).toEqual(['b', 'c', 'a']);
    expect(reorderInFolder([folder('F', ['a', 'b', 'c'])], 'F', 'c', 'a', 'before')[0].serverUrls).toEqual(['c', 'a', 'b']);
  });
});
