import type { Page, Response } from '@playwright/test';
import { expect, test } from './fixtures';

interface BootResult {
  lazyOk: boolean;
  wasmOk: boolean;
  soundUrls: string[];
}

async function bootResult(page: Page): Promise<BootResult> {
  await page.waitForFunction(() => window.__vantoriaBoot !== undefined);
  return page.evaluate(async () => {
    const boot = window.__vantoriaBoot!;
    return { lazyOk: await boot.lazyOk, wasmOk: await boot.wasmOk, soundUrls: boot.soundUrls };
  });
}

function recordResponses(page: Page): Response[] {
  const responses: Response[] = [];
  page.on('response', (r) => responses.push(r));
  return responses;
}

test('the built client renders, loads its lazy chunk and compiles the noise-suppression module', async ({ page }) => {
  const responses = recordResponses(page);
  await page.goto('/');

  await expect(page.getByTestId('app-root')).toBeAttached();
  await expect(page.getByRole('heading', { name: 'Choose how you want to connect' })).toBeVisible();
  expect(await page.locator('#root > *').count()).toBeGreaterThan(0);

  const boot = await bootResult(page);
  expect(boot.lazyOk).toBe(true);
  expect(boot.wasmOk).toBe(true);

  const byPath = new Map(responses.map((r) => [new URL(r.url()).pathname, r]));
  const wasm = [...byPath].find(([p]) => /^\/assets\/rnnoise-[\w-]{8}\.wasm$/.test(p));
  expect(wasm?.[1].headers()['content-type']).toBe('application/wasm');
  const lazy = [...byPath].find(([p]) => /^\/assets\/noiseSuppression-[\w-]{8}\.js$/.test(p));
  expect(lazy?.[1].status()).toBe(200);
  for (const [path, response] of byPath) {
    if (path.endsWith('.js')) expect(response.headers()['content-type'], path).toBe('text/javascript');
  }
});

test('an invite path is answered with the page, and the router shows the lazily loaded invite page', async ({
  page,
  request,
  baseURL,
  service,
}) => {
  await service.central.seed({ invites: [{ code: 'abcd', serverUrl: service.realms[0].url, serverName: 'Test Realm' }] });
  const direct = await request.get('/invite/abcd');
  expect(direct.headers()['content-type']).toBe('text/html');
  const root = await request.get('/');
  expect(await direct.text()).toBe(await root.text());

  // In the shell the page starts at "index.html" and the client moves to a
  // route through the history API, as here.
  const responses = recordResponses(page);
  await page.goto('/index.html');
  await expect(page.getByTestId('app-root')).toBeAttached();
  await page.evaluate(() => {
    window.history.pushState({}, '', '/invite/abcd');
    window.dispatchEvent(new PopStateEvent('popstate'));
  });
  await expect(page.getByTestId('invite-page')).toBeVisible();
  await expect(page.getByTestId('invite-page')).toContainText('Test Realm');
  expect(page.url()).toBe(`${baseURL}/invite/abcd`);
  expect(responses.some((r) => /\/assets\/InvitePage-[\w-]{8}\.js$/.test(r.url()) && r.status() === 200)).toBe(true);
});

test('every sound of the table is served under its hashed name and decodes as audio', async ({ page }) => {
  await page.goto('/');
  const { soundUrls } = await bootResult(page);
  expect(soundUrls).toHaveLength(36);

  const results = await page.evaluate(async (urls) => {
    const ctx = new OfflineAudioContext(1, 1, 44100);
    return Promise.all(
      urls.map(async (url) => {
        const response = await fetch(url);
        const type = response.headers.get('content-type');
        try {
          const audio = await ctx.decodeAudioData(await response.arrayBuffer());
          return { url, status: response.status, type, seconds: audio.duration };
        } catch (e) {
          return { url, status: response.status, type, seconds: 0, error: String(e) };
        }
      }),
    );
  }, soundUrls);

  for (const r of results) {
    expect(r.seconds, r.url).toBeGreaterThan(0.03);
    expect(r.seconds, r.url).toBeLessThan(3);
    if (r.url.startsWith('data:')) {
      expect(r.url).toMatch(/^data:audio\/mpeg;base64,/);
      continue;
    }
    expect(r.status, r.url).toBe(200);
    const path = decodeURIComponent(new URL(r.url).pathname);
    expect(path).toMatch(/^\/assets\/[A-Z][A-Za-z ]+-[\w-]{8}\.(ogg|mp3)$/);
    expect(r.type, r.url).toBe(path.endsWith('.ogg') ? 'audio/ogg' : 'audio/mpeg');
  }
  // A blank in a name travels percent-encoded.
  expect(soundUrls.some((u) => u.includes('/assets/User%20Moved-') || u.includes('/assets/User Moved-'))).toBe(true);
});
