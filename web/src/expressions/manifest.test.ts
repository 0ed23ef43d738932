import { describe, expect, it } from 'vitest';
import { lookupTable, pickVariantAddress, readManifest } from './manifest';

const base = 'http://realm.test';

it.each([
  [{ variants: { '32': '/uploads/expressions/a32.png', '96': '/uploads/expressions/a96.png', '128': '/uploads/expressions/a128.png' } }, 64, `${base}/uploads/expressions/a32.png`],
  [{ variants: { '128': '/uploads/expressions/a128.png' } }, 64, `${base}/uploads/expressions/a128.png`],
  [{ variants: { '64': '/x/64.png' }, absolute_variants: { '64': 'https://cdn.test/64.png' } }, 64, 'https://cdn.test/64.png'],
  [{ file_url: '/uploads/expressions/a.png' }, 64, `${base}/uploads/expressions/a.png`],
  [{ file_url: '/uploads/expressions/a.png', absolute_url: 'https://cdn.test/a.png' }, 64, 'https://cdn.test/a.png'],
  [{ file_url: 'javascript:alert(1)' }, 64, null],
])('the image of %j at %i px', (fields, target, expected) => {
  expect(pickVariantAddress({ name: 'a', ...fields }, base, target)).toBe(expected);
});

it('draws the animated emote of a name before the static one, and skips names that normalise to nothing', () => {
  const manifest = readManifest({
    emotes: [{ name: 'Wave', file_url: '/uploads/expressions/static.png' }, { name: '!!', file_url: '/uploads/expressions/x.png' }],
    'anim-emotes': [{ name: 'wave', file_url: '/uploads/expressions/anim.gif' }],
    stickers: 'not a list',
  });
  const table = lookupTable(manifest, base);
  expect([...table.keys()]).toEqual(['wave']);
  expect(table.get('wave')).toEqual({ emote: `${base}/uploads/expressions/anim.gif`, sticker: null });
});

describe('reading a manifest', () => {
  const EMPTY = { emotes: [], 'anim-emotes': [], stickers: [], 'anim-stickers': [] };

  it.each([null, 'emotes', 5, [{ name: 'wave' }], [[{ name: 'wave' }]]])('reads %j as empty lists', (data) => {
    expect(readManifest(data)).toEqual(EMPTY);
  });

  it('leaves out entries without a text name, and fields of the wrong kind', () => {
    const manifest = readManifest({
      emotes: [null, 'wave', ['wave'], { name: 5 }, { id: 1, file_url: '/x.png' }, { id: 2, name: 'ok', file_url: 3, absolute_url: ['/a'], variants: '32', owner_id: {} }],
      stickers: { name: 'sticker' },
    });
    expect(manifest.stickers).toEqual([]);
    expect(manifest.emotes).toHaveLength(1);
    expect(manifest.emotes[0]).toMatchObject({ id: 2, name: 'ok', file_url: undefined, absolute_url: undefined, owner_id: undefined });
    expect(Object.keys(manifest.emotes[0].variants ?? {})).toEqual([]);
    expect(pickVariantAddress(manifest.emotes[0], base, 64)).toBeNull();
  });

  it('keeps the variants that are texts', () => {
    const [e] = readManifest({ emotes: [{ name: 'a', variants: { '32': '/a32.png', '64': 7 } }] }).emotes;
    expect(pickVariantAddress(e, base, 64)).toBe(`${base}/a32.png`);
  });
});
