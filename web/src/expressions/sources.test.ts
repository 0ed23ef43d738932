import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { ShortcodeToken } from '../markup/expressions';
import { centralOrigin, createExpressionResolver, resetExpressionSources } from './sources';

const realm = 'http://realm.test';
const other = 'https://other.test:8443';
const central = centralOrigin()!;
const manifests: Record<string, unknown> = {
  [`${realm}/api/expressions/manifest`]: {
    emotes: [{ name: 'wave', file_url: '/uploads/expressions/wave.png' }],
    stickers: [{ name: 'wave', file_url: '/uploads/expressions/wave-sticker.png' }, { name: 'cat', file_url: '/uploads/expressions/cat.png' }],
  },
  [`${other}/api/expressions/manifest`]: { emotes: [{ name: 'wave', file_url: '/uploads/expressions/other-wave.png' }] },
  [`${central}/api/profile/u42/personal-expressions/manifest`]: { emotes: [{ name: 'mine', file_url: 'https://cdn.test/ugc/expressions/mine.png' }] },
};
const fetchMock = vi.fn(async (url: string) => {
  const body = manifests[url];
  return body ? new Response(JSON.stringify(body), { status: 200 }) : new Response('{}', { status: 404 });
});

const token = (name: string, extra: Partial<ShortcodeToken> = {}): ShortcodeToken => ({ form: 'shortcode', raw: `:${name}:`, origin: null, sticker: false, name, ownerId: null, ...extra });

beforeEach(() => {
  resetExpressionSources();
  fetchMock.mockClear();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

/** Resolves once, lets the loads land, and resolves again. */
async function settle(resolve: () => unknown): Promise<unknown> {
  resolve();
  await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled());
  await new Promise((r) => setTimeout(r, 0));
  return resolve();
}

it.each([
  ['a bare name: the realm in view, emote before sticker', token('wave'), { kind: 'emote', src: `${realm}/uploads/expressions/wave.png`, name: 'wave' }],
  ['a sticker token takes only the sticker', token('wave', { sticker: true }), { kind: 'sticker', src: `${realm}/uploads/expressions/wave-sticker.png`, name: 'wave' }],
  ['an emote token falls back to the sticker of the name', token('cat'), { kind: 'sticker', src: `${realm}/uploads/expressions/cat.png`, name: 'cat' }],
  ['a token with an origin: that realm', token('wave', { origin: other }), { kind: 'emote', src: `${other}/uploads/expressions/other-wave.png`, name: 'wave' }],
  ['a personal token: its owner\'s manifest', token('mine', { ownerId: 'u42' }), { kind: 'emote', src: 'https://cdn.test/ugc/expressions/mine.png', name: 'mine' }],
  ['an unknown name stays text', token('nope'), null],
])('%s', async (_, t, expected) => {
  const resolver = createExpressionResolver(() => realm);
  expect(resolver.resolve(t, null)).toBeNull(); // nothing before the manifest arrives
  expect(await settle(() => resolver.resolve(t, null))).toEqual(expected);
});

it('fetches each manifest once without credentials; a failed one is not asked again and its tokens stay text', async () => {
  const resolver = createExpressionResolver(() => 'http://gone.test');
  const changed = vi.fn();
  resolver.subscribe(changed);
  expect(await settle(() => resolver.resolve(token('wave'), null))).toBeNull();
  resolver.resolve(token('wave'), null);
  resolver.resolve(token('cat'), null);
  expect(fetchMock).toHaveBeenCalledTimes(1);
  expect(fetchMock).toHaveBeenCalledWith('http://gone.test/api/expressions/manifest', { credentials: 'omit' });
  expect(changed).toHaveBeenCalled();
  // the central server is never read as a realm
  expect(resolver.resolve(token('wave', { origin: central }), null)).toBeNull();
  expect(fetchMock).toHaveBeenCalledTimes(1);
});
