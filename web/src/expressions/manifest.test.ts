import { expect, it } from 'vitest';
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
