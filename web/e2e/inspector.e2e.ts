import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

// The debug hover inspector, switched on through the stored settings record.

async function startWithInspector(page: Page, on: boolean) {
  await page.addInitScript((enabled) => {
    localStorage.setItem('vantoria.settings', JSON.stringify({ debugUIHoverInspector: enabled }));
  }, on);
  await page.goto('/');
  await expect(page.getByTestId('splash')).toHaveCount(0, { timeout: 5000 });
}

/** An element carrying debug names, placed at the given corner of the window. */
async function addProbe(page: Page, style: string) {
  await page.evaluate((css) => {
    const section = document.createElement('section');
    section.id = 'probe-panel';
    section.setAttribute('data-debug-name', 'ProbePanel');
    section.setAttribute('data-debug-file', 'src/probe/ProbePanel.tsx');
    section.setAttribute('data-debug-line', '12');
    section.setAttribute('style', `position:fixed;z-index:5000;${css}`);
    section.innerHTML = '<button id="probe" class="btn primary small" aria-label="Probe button" title="Probe it">Hello   probe</button>';
    document.body.appendChild(section);
  }, style);
}

const inspectorChunk = (url: string) => /\/assets\/HoverInspector-[^/]*\.js$/.test(url);

test('off by default: its chunk is never loaded and nothing follows the pointer', async ({ page }) => {
  const requested: string[] = [];
  page.on('request', (r) => requested.push(r.url()));
  await page.clock.install();
  await startWithInspector(page, false);
  await addProbe(page, 'left:40px;top:40px;');
  await page.locator('#probe').hover();
  // the frames and timers a shown inspector would have used
  await page.clock.runFor(200);
  await expect(page.getByTestId('debug-inspector')).toHaveCount(0);
  expect(requested.filter(inspectorChunk)).toEqual([]);
});

test('shows the source of the hovered element and copies it on a right-click', async ({ page, context, baseURL }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(baseURL!).origin });
  const chunk = page.waitForRequest((r) => inspectorChunk(r.url()));
  await startWithInspector(page, true);
  await chunk;
  await addProbe(page, 'left:40px;top:40px;');

  await page.locator('#probe').hover();
  const tip = page.getByTestId('debug-inspector');
  await expect(tip).toBeVisible();
  await expect(tip).toHaveText(
    [
      'ProbePanel',
      'src/probe/ProbePanel.tsx:12',
      'Target: button#probe.btn.primary',
      'Resolved: section#probe-panel',
      'Aria: Probe button',
      'Title: Probe it',
      'Text: Hello probe',
      'Right-click to copy source data',
    ].join(''),
  );
  const outline = await page.getByTestId('debug-inspector-outline').boundingBox();
  const panel = await page.locator('#probe-panel').boundingBox();
  expect(outline).toEqual(panel);

  await page.locator('#probe').click({ button: 'right' });
  await expect(tip).toContainText('Copied source data');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
    [
      'Name: ProbePanel',
      'Source: src/probe/ProbePanel.tsx:12',
      'Hovered: button#probe.btn.primary',
      'Resolved: section#probe-panel',
      'Aria: Probe button',
      'Title: Probe it',
      'Text: Hello probe',
    ].join('\n'),
  );
  // the notice goes after 1,200 ms
  await expect(tip).not.toContainText('Copied source data', { timeout: 2500 });

  // Leaving the named element behind hides the tooltip.
  await page.mouse.move(600, 500);
  await expect(tip).toHaveCount(0);
});

test('a refused copy says so, and the tooltip stays inside the window in a corner', async ({ page }) => {
  await page.addInitScript(() => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new Error('denied')) } });
  });
  await startWithInspector(page, true);
  await addProbe(page, 'right:0;bottom:0;');

  const button = page.locator('#probe');
  const box = (await button.boundingBox())!;
  await page.mouse.move(box.x + box.width - 2, box.y + box.height - 2);
  const tip = page.getByTestId('debug-inspector');
  await expect(tip).toBeVisible();
  const viewport = page.viewportSize()!;
  const placed = (await tip.boundingBox())!;
  expect(placed.x).toBeGreaterThanOrEqual(0);
  expect(placed.y).toBeGreaterThanOrEqual(0);
  expect(placed.x + placed.width).toBeLessThanOrEqual(viewport.width);
  expect(placed.y + placed.height).toBeLessThanOrEqual(viewport.height);

  await page.mouse.click(box.x + box.width - 2, box.y + box.height - 2, { button: 'right' });
  await expect(tip).toContainText('Copy failed');
});
