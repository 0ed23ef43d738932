import { describe, expect, it } from 'vitest';
import { cacheCategories, purgeAll, purgeTargets, type CacheInput } from './zibCache';

const input: CacheInput = {
  own: { avatar: '/uploads/avatars/me.png', banner: null, base: 'https://central.test' },
  centralBase: 'https://central.test',
  realms: [
    { url: 'https://realm-a.test', name: 'Realm A', icon: '/uploads/icon.png', banner: '/uploads/banner.png' },
    { url: 'https://realm-b.test', name: 'Realm B', icon: 'https://cdn.test/b.png?v=2', banner: null },
  ],
  dmPartners: [
    { name: 'bob', avatar: '/uploads/avatars/bob.png' },
    { name: 'bob again', avatar: '/uploads/avatars/bob.png' },
    { name: 'eve', avatar: 'javascript:alert(1)' },
  ],
  dmAttachments: [
    { url: '/uploads/dm/cat.jpg', type: 'image/jpeg', name: 'cat.jpg' },
    { url: '/uploads/dm/notes.pdf', type: 'application/pdf', name: 'notes.pdf' },
  ],
  channelAttachments: [
    { url: 'https://realm-a.test/uploads/dog.png', mime: 'image/png' },
    { url: '/uploads/relative.png', mime: 'image/png' },
  ],
  documentBase: 'vantoria://localhost/',
};

describe('the image cache view', () => {
  it('gathers each category from the session, each address once and only http(s)', () => {
    const byId = Object.fromEntries(cacheCategories({ ...input, documentBase: 'https://app.test/' }).map((c) => [c.id, c.entries.map((e) => [e.label, e.url])]));
    expect(byId.avatars).toEqual([
      ['Your avatar', 'https://central.test/uploads/avatars/me.png'],
      ['Realm A', 'https://realm-a.test/uploads/icon.png'],
      ['Realm B', 'https://cdn.test/b.png?v=2'],
      ['bob', 'https://central.test/uploads/avatars/bob.png'],
    ]);
    expect(byId.banners).toEqual([['Realm A', 'https://realm-a.test/uploads/banner.png']]);
    // DM images by name against the central server; channel images only with absolute addresses
    expect(byId.ugc).toEqual([
      ['cat.jpg', 'https://central.test/uploads/dm/cat.jpg'],
      ['Image', 'https://realm-a.test/uploads/dog.png'],
    ]);
    expect(byId.system.map(([label]) => label)).toEqual(['App favicon', 'iOS icon', 'PWA icon (192)', 'PWA icon (512)', 'Loading screen']);
    expect(byId.system[0][1]).toBe('https://app.test/favicon-96x96.png');
    // in the program the application's files come from its own scheme
    expect(cacheCategories(input).find((c) => c.id === 'system')?.entries[4].url).toBe('vantoria://localhost/Vantoria.png');
  });

  it('refetches each address once without its query and reports those that failed', async () => {
    const categories = cacheCategories({ ...input, documentBase: 'https://app.test/' });
    const targets = purgeTargets(categories);
    expect(targets).toContain('https://cdn.test/b.png');
    expect(new Set(targets).size).toBe(targets.length);
    const asked: Array<[string, RequestInit | undefined]> = [];
    const fake = (async (url: string, init?: RequestInit) => {
      asked.push([url, init]);
      if (url.includes('realm-b') || url.includes('cdn.test')) throw new TypeError('network');
      if (url.endsWith('apple-touch-icon.png')) return { type: 'basic', ok: false } as Response;
      return { type: url.startsWith('https://app.test') ? 'basic' : 'opaque', ok: url.startsWith('https://app.test') } as Response;
    }) as typeof fetch;
    const failed = await purgeAll(targets, fake);
    expect(failed).toEqual(['https://cdn.test/b.png', 'https://app.test/apple-touch-icon.png']);
    expect(asked.every(([, init]) => init?.cache === 'reload')).toBe(true);
    expect(asked).toHaveLength(targets.length);
  });
});
