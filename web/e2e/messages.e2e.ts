import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { E2E_CENTRAL_BASE, type ServiceServer } from './service';

// Message bodies in the browser: markup, spoilers, code copying, hostile
// text, content covers, the voice player, and link previews through the
// stand-in of the oEmbed proxy. The bodies are mounted from test data.

interface Sample {
  id: string;
  text?: string;
  allowLinks?: boolean;
  allowEmbeds?: boolean;
  attachments?: Array<{ url: string; mime?: string; name?: string }>;
  tags?: string[];
  voiceExpiresAt?: number;
  realmBase?: string;
}

async function mount(page: Page, samples: Sample[]) {
  await page.goto('/');
  await page.evaluate((data) => window.__vantoriaTest!.mount('messages', data), { samples });
  await expect(page.getByTestId('message-samples')).toBeVisible();
}

const setPreviews = (server: ServiceServer, body: Record<string, unknown>) => server.control('POST', 'embeds', body);

test('markup, spoilers and code blocks work by hand, and hostile text stays text', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await mount(page, [
    { id: 'md', text: '**a*b** and ||secret||\n>>> quoted\n# not a heading' },
    { id: 'code', text: 'run\n```\nnpm test\n```' },
    { id: 'html', text: '<img src=x onerror="window.pwned=1"><b>bold?</b> [x](javascript:window.pwned=2) https://ok.test/page' },
    { id: 'fwd', text: '{"__vantoria_fwd__":{"s":"Evil","t":1,"u":"javascript:window.pwned=3"}}' },
  ]);

  const md = page.getByTestId('sample-md');
  await expect(md.locator('strong')).toHaveText('a*b');
  await expect(md.locator('blockquote')).toHaveText(/quoted\s*# not a heading/);
  const spoiler = md.getByRole('button', { name: 'Spoiler' });
  await expect(spoiler).toHaveAttribute('data-spoiler', 'hidden');
  await spoiler.focus();
  await page.keyboard.press('Enter');
  await expect(md.locator('[data-spoiler="shown"]')).toHaveText('secret');

  const code = page.getByTestId('sample-code');
  await code.getByRole('button', { name: 'Copy' }).click();
  await expect(code.getByRole('button', { name: 'Copied!' })).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('npm test');
  await expect(code.getByRole('button', { name: 'Copy' })).toBeVisible({ timeout: 4000 });

  const html = page.getByTestId('sample-html');
  await expect(html.locator('img, b')).toHaveCount(0);
  await expect(html).toContainText('<img src=x onerror="window.pwned=1"><b>bold?</b>');
  await expect(html.locator('a')).toHaveCount(1);
  await expect(html.locator('a')).toHaveAttribute('href', 'https://ok.test/page');
  await expect(html.locator('a')).toHaveAttribute('target', '_blank');
  await expect(html.locator('a')).toHaveAttribute('rel', /noreferrer/);
  await expect(page.getByTestId('sample-fwd').locator('a')).toHaveCount(0);
  await expect(page.getByTestId('sample-fwd')).toContainText('javascript:window.pwned=3');
  expect(await page.evaluate(() => (window as { pwned?: unknown }).pwned)).toBeUndefined();
});

test('a spoilered image shows its cover until clicked; an NSFW pair names its subtags', async ({ page, service }) => {
  const realmBase = service.realms[0].url;
  await mount(page, [
    { id: 'spoiler', attachments: [{ url: '/uploads/spoiler.png', mime: 'image/png', name: 'spoiler.png' }], tags: ['spoiler'], realmBase },
    {
      id: 'nsfw',
      attachments: [
        { url: '/uploads/image.png', mime: 'image/png' },
        { url: '/uploads/spoiler.png', mime: 'image/png' },
      ],
      tags: ['spoiler', 'gore'],
      realmBase,
    },
  ]);
  const spoiler = page.getByTestId('sample-spoiler');
  await expect(spoiler.getByText('Spoiler - Click to reveal')).toBeVisible();
  await spoiler.getByTestId('attachment-cover').click();
  await expect(spoiler.getByTestId('attachment-cover')).toHaveCount(0);
  const image = spoiler.locator('img');
  await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(64);

  const nsfw = page.getByTestId('sample-nsfw');
  await expect(nsfw.getByText('NSFW Media - Click to reveal')).toBeVisible();
  await expect(nsfw.getByText('Subtags: [Spoiler, Gore]')).toBeVisible();
  await expect(nsfw.getByText('🔞')).toBeVisible();
  await nsfw.getByTestId('attachment-cover').first().click();
  await expect(nsfw.getByTestId('attachment-cover')).toHaveCount(0);
  await expect(nsfw.locator('img')).toHaveCount(2);
});

test('a voice message draws its waveform and plays; an expired one shows no player', async ({ page, service }) => {
  const realmBase = service.realms[0].url;
  await mount(page, [
    { id: 'voice', attachments: [{ url: '/uploads/voice.wav', mime: 'audio/wav' }], voiceExpiresAt: Date.now() + 30 * 60_000 + 30_000, realmBase },
    { id: 'gone', attachments: [{ url: '/uploads/voice.wav', mime: 'audio/wav' }], voiceExpiresAt: Date.now() - 1000, realmBase },
  ]);
  const voice = page.getByTestId('sample-voice');
  await expect(voice.getByText(/^Deletes in 3[01]m$/)).toBeVisible();
  // decoded: the bars are no longer the flat 40 % of the loading state
  const heights = () => voice.locator('[role="slider"] span').evaluateAll((bars) => bars.map((b) => (b as HTMLElement).style.height));
  await expect.poll(async () => new Set(await heights()).size).toBeGreaterThan(5);
  expect(await heights()).toHaveLength(40);

  await expect(voice.getByText('0:00')).toBeVisible();
  await voice.getByRole('button', { name: 'Play', exact: true }).click();
  await expect(voice.getByRole('button', { name: 'Pause' })).toBeVisible();
  // the 0.6 s clip ends by itself
  await expect(voice.getByRole('button', { name: 'Play', exact: true })).toBeVisible({ timeout: 5000 });
  await voice.getByRole('button', { name: 'Playback speed' }).click();
  await expect(voice.getByRole('button', { name: 'Playback speed' })).toHaveText('1.5X');

  const gone = page.getByTestId('sample-gone');
  await expect(gone.getByText('Voice message expired')).toBeVisible();
  await expect(gone.getByTestId('voice-player')).toHaveCount(0);
});

test.describe('link previews', () => {
  // the proxy's 404 for an address without a preview is logged by the browser
  test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of 404/] });

  test('a link gets its preview card once; a dead link is asked for once however often it is drawn', async ({ page, service }) => {
    await setPreviews(service.central, {
      oembed: { 'https://news.test/story': { title: 'Big news', provider_name: 'News Site', author_name: 'Reporter' } },
    });
    await mount(page, [
      { id: 'card', text: 'read https://news.test/story', allowEmbeds: true },
      { id: 'again', text: 'also https://news.test/story', allowEmbeds: true },
      { id: 'dead', text: 'https://dead.test/page', allowEmbeds: true },
      { id: 'invite', text: 'https://vantoria.app/invite/abcd', allowEmbeds: true },
    ]);
    for (const id of ['card', 'again']) {
      const card = page.getByTestId(`sample-${id}`).getByTestId('preview-card');
      await expect(card).toContainText('News Site');
      await expect(card).toContainText('Big news');
      await expect(card).toContainText('By Reporter');
      await expect(card.locator('a')).toHaveAttribute('href', 'https://news.test/story');
    }
    const invite = page.getByTestId('sample-invite');
    await expect(invite.getByTestId('invite-embed')).toContainText('Vantoria Invite');
    await expect(invite.getByText('https://vantoria.app/invite/abcd', { exact: true })).toHaveCount(1);

    // draw everything again, twice
    for (let i = 0; i < 2; i++) {
      await page.evaluate(() => window.__vantoriaTest!.mount(null));
      await page.evaluate(
        (samples) => window.__vantoriaTest!.mount('messages', { samples }),
        [{ id: 'dead', text: 'https://dead.test/page', allowEmbeds: true }, { id: 'card', text: 'https://news.test/story', allowEmbeds: true }],
      );
      await expect(page.getByTestId('sample-card').getByTestId('preview-card')).toBeVisible();
    }
    await expect(page.getByTestId('sample-dead').getByTestId('preview-card')).toHaveCount(0);
    const asked = (await service.central.requests({ method: 'GET', path: '/oembed' })).map((r) => r.query.url).sort();
    expect(asked).toEqual(['https://dead.test/page', 'https://news.test/story']);
    expect(E2E_CENTRAL_BASE).toMatch(/^http:\/\/127\.0\.0\.1:/);
  });
});
