import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../lib/memoryStorage.testutil';
import { DEFAULT_IMPORT_MESSAGE, applyImportStatus, dismissNotice, takePendingNotice, type ImportView } from './templateImport';
import { countBadge, deletePreviewOf, isInviteCode, microphoneRetryFailureOf } from './dialogRules';
import {
  clipboardPlanOf,
  formatMediaSize,
  mediaSelectionOf,
  stepMedia,
  zoomIn,
  zoomOut,
} from './mediaViewerRules';

const item = (n: number) => ({ url: `https://r.test/${n}.png`, name: `${n}.png` });

describe('media viewer', () => {
  it('reads one item or a list with a clamped index', () => {
    expect(mediaSelectionOf(item(1))).toEqual({ items: [item(1)], index: 0 });
    expect(mediaSelectionOf({ items: [item(1), item(2)], index: 9 })?.index).toBe(1);
    expect(mediaSelectionOf({ items: [item(1), { name: 'no url' }, item(3)], index: -4 })).toEqual({ items: [item(1), item(3)], index: 0 });
    expect(mediaSelectionOf({ items: [] })).toBeNull();
    expect(mediaSelectionOf(null)).toBeNull();
  });

  it('steps with wrap-around only with two items or more', () => {
    expect(stepMedia(2, 3, 1)).toBe(0);
    expect(stepMedia(0, 3, -1)).toBe(2);
    expect(stepMedia(1, 3, 1)).toBe(2);
    expect(stepMedia(0, 1, 1)).toBe(0);
  });

  it('zooms from 1 to 3 in quarter steps', () => {
    let z = 1;
    for (let i = 0; i < 10; i++) z = zoomIn(z);
    expect(z).toBe(3);
    expect(zoomOut(1.25)).toBe(1);
    expect(zoomOut(1)).toBe(1);
  });

  it.each([
    [undefined, 'Unknown'],
    [-1, 'Unknown'],
    [Number.NaN, 'Unknown'],
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [1024 * 1024, '1.0 MB'],
    [5.25 * 1024 * 1024, '5.3 MB'],
  ])('shows %s bytes as %s', (bytes, text) => expect(formatMediaSize(bytes)).toBe(text));

  it('keeps a type the clipboard takes and converts the others', () => {
    const pngOnly = (t: string) => t === 'image/png';
    expect(clipboardPlanOf('image/png', pngOnly)).toBe('asIs');
    expect(clipboardPlanOf('image/jpeg', pngOnly)).toBe('convert');
    expect(clipboardPlanOf('image/webp', () => true)).toBe('asIs');
    expect(clipboardPlanOf('', () => true)).toBe('convert');
  });
});


describe('layout dialogs', () => {
  it('previews a message for deletion: collapsed, cut to 140 characters, tagged by its id', () => {
    const long = 'a'.repeat(300);
    expect(deletePreviewOf({ id: 'abcdef123', username: 'ann', content: long })).toEqual({
      author: 'ann',
      tag: ' #abcdef',
      content: `${'a'.repeat(140)}…`,
    });
    expect(deletePreviewOf({ content: '  two\n\n  lines\t here ' })).toMatchObject({ tag: ' #------', content: 'two lines here' });
    expect(deletePreviewOf({ id: 'x', content: '   ' }).content).toBe('(empty message)');
    expect(deletePreviewOf({ content: 'a'.repeat(140) }).content).toBe('a'.repeat(140));
  });

  it.each([
    ['abc', false], ['abcd', true], ['AZ_-09', true], ['a'.repeat(128), true], ['a'.repeat(129), false],
    ['ab cd', false], ['abcd/..', false], [null, false],
  ])('invite code %s is valid: %s', (code, ok) => expect(isInviteCode(code)).toBe(ok));

  it('caps counts at 99+', () => {
    expect([0, 99, 100, 5000].map(countBadge)).toEqual(['0', '99', '99+', '99+']);
  });

  it('gives Linux advice for a blocked microphone, never another system\'s settings', () => {
    const text = microphoneRetryFailureOf('NotAllowedError');
    expect(text).toMatch(/^Microphone access is still blocked\./);
    expect(text).not.toMatch(/Windows|macOS/);
    expect(microphoneRetryFailureOf('NotFoundError')).toBe(
      'Could not access a microphone (NotFoundError). Check that one is connected and not in use by another app.',
    );
  });
});

describe('template import banner', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
  });
  afterEach(() => vi.unstubAllGlobals());

  const fx = () => {
    const calls: string[] = [];
    return {
      calls,
      fx: {
        reload: () => calls.push('reload'),
        alert: (t: string) => calls.push(`alert ${t}`),
        schedule: (fn: () => void, ms: number) => {
          // the flag must already be stored when the reload is scheduled
          calls.push(`schedule ${ms} flag=${storage.getItem('vantoria.import-notice-pending')}`);
          fn();
        },
      },
    };
  };

  it('shows progress, then stores the notice before reloading; the notice shows once after the reload', () => {
    const { calls, fx: effects } = fx();
    let v: ImportView = { card: null, notice: false };
    v = applyImportStatus(v, { status: 'start' }, effects);
    expect(v.card).toBe(DEFAULT_IMPORT_MESSAGE);
    v = applyImportStatus(v, { status: 'progress', message: 'Channels...' }, effects);
    expect(v.card).toBe('Channels...');
    v = applyImportStatus(v, { status: 'complete' }, effects);
    expect(v).toEqual({ card: null, notice: true });
    expect(calls).toEqual(['schedule 100 flag=1', 'reload']);

    expect(takePendingNotice()).toBe(true); // after the reload
    expect(takePendingNotice()).toBe(false); // and only once
  });

  it('keeps a dismissed notice hidden and alerts a failure', () => {
    dismissNotice();
    storage.setItem('vantoria.import-notice-pending', '1');
    expect(takePendingNotice()).toBe(false);
    const { calls, fx: effects } = fx();
    const v = applyImportStatus({ card: 'x', notice: false }, { status: 'error', message: 'boom' }, effects);
    expect(v.card).toBeNull();
    expect(calls).toEqual(['alert Import failed: boom']);
    expect(applyImportStatus(v, 'junk', effects)).toBe(v);
  });
});
