import { describe, expect, it } from 'vitest';
import { failureSummary, readExpressions, realmMediaUrl, uploadPlan } from './expressionRules';

const file = (name: string) => new File(['x'], name, { type: 'image/png' });

describe('expression uploads', () => {
  it.each([
    ['no file', [], '', { error: 'Select one or more files to upload' }],
    ['one file without a name', ['a.png'], '  ', { error: 'Expression name is required for single-file upload' }],
  ])('%s', (_n, names, name, result) => {
    expect(uploadPlan(names.map(file), name, [])).toEqual(result);
  });

  it('one file takes the typed name; several take their fields or their base names', () => {
    const one = uploadPlan([file('a.png')], ' wave ', []);
    expect('items' in one && one.items.map((i) => i.name)).toEqual(['wave']);
    const many = uploadPlan([file('cat.png'), file('dog.v2.gif'), file('x.png')], '', ['kitty', '', undefined as unknown as string]);
    expect('items' in many && many.items.map((i) => i.name)).toEqual(['kitty', 'dog.v2', 'x']);
  });

  it('joins the first four failures', () => {
    const f = (n: number) => ({ file: `f${n}.png`, error: 'Too big' });
    expect(failureSummary([f(1), f(2)])).toBe('f1.png: Too big | f2.png: Too big');
    expect(failureSummary([1, 2, 3, 4, 5].map(f)).split(' | ')).toHaveLength(4);
  });
});

describe('realm media addresses', () => {
  it.each([
    [{ absolute_url: 'https://cdn.example/a.png', file_url: '/x.png' }, 'https://cdn.example/a.png'],
    [{ file_url: 'https://cdn.example/b.png' }, 'https://cdn.example/b.png'],
    [{ file_url: '/uploads/c.png' }, 'http://realm.test/uploads/c.png'],
    [{ absolute_url: 'javascript:alert(1)', file_url: '/uploads/d.png' }, 'http://realm.test/uploads/d.png'],
    [{ file_url: '//evil.example/e.png' }, null],
    [{}, null],
  ])('%j → %s', (item, url) => {
    expect(realmMediaUrl(item, 'http://realm.test')).toBe(url);
  });

  it('lists only known kinds with ids', () => {
    expect(readExpressions([{ id: 1, name: 'a', type: 'emotes', file_url: '/a.png' }, { id: 2, type: 'gifs' }, { name: 'x', type: 'stickers' }], null)).toEqual([{ id: '1', name: 'a', type: 'emotes', url: null }]);
  });
});
