import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { Button, Spinner, type ButtonVariant, type SpinnerSize } from '../src/components/ui';
import { expect, test } from './fixtures';

// The shared buttons and spinner as a user meets them: drawn with the
// client's own style sheet in the browser.

const VARIANTS: ButtonVariant[] = ['primary', 'secondary', 'danger', 'ghost'];

test('a disabled button of every variant is marked disabled, dimmed to half, and ignores clicks', async ({ page }) => {
  await page.goto('/');
  const markup = VARIANTS.map((variant) =>
    [
      renderToStaticMarkup(createElement(Button, { variant, size: 'sm', disabled: true, ...{ 'data-testid': `off-${variant}` } }, `Off ${variant}`)),
      renderToStaticMarkup(createElement(Button, { variant, size: 'sm', ...{ 'data-testid': `on-${variant}` } }, `On ${variant}`)),
    ].join(''),
  ).join('');
  await page.evaluate((html) => {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;z-index:10000;left:0;top:0;display:flex;gap:8px;padding:8px';
    box.innerHTML = html;
    (window as unknown as { clicks: string[] }).clicks = [];
    box.addEventListener('click', (e) => (window as unknown as { clicks: string[] }).clicks.push((e.target as HTMLElement).dataset.testid ?? ''));
    document.body.appendChild(box);
  }, markup);

  for (const variant of VARIANTS) {
    const off = page.getByTestId(`off-${variant}`);
    const on = page.getByTestId(`on-${variant}`);
    await expect(off).toBeDisabled();
    await expect(off).toHaveCSS('opacity', '0.5');
    await expect(off).toHaveCSS('cursor', 'not-allowed');
    await expect(on).toBeEnabled();
    await expect(on).toHaveCSS('opacity', '1');
    await off.click({ force: true });
    await on.click();
  }
  expect(await page.evaluate(() => (window as unknown as { clicks: string[] }).clicks)).toEqual(VARIANTS.map((v) => `on-${v}`));
});

test('the spinner is announced as loading and drawn in three growing sizes', async ({ page }) => {
  await page.goto('/');
  const sizes: SpinnerSize[] = ['sm', 'md', 'lg'];
  const markup = sizes.map((size) => `<div data-testid="spin-${size}">${renderToStaticMarkup(createElement(Spinner, { size }))}</div>`).join('');
  await page.evaluate((html) => {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;z-index:10000;left:0;top:0;display:flex;gap:8px;padding:8px';
    box.innerHTML = html;
    document.body.appendChild(box);
  }, markup);
  // (it turns, so its box is read from the style, not from the turned outline)
  for (const [size, px] of [['sm', '16px'], ['md', '24px'], ['lg', '40px']] as const) {
    const spinner = page.getByTestId(`spin-${size}`).getByRole('status', { name: 'Loading' });
    await expect(spinner).toBeVisible();
    await expect(spinner).toHaveCSS('width', px);
    await expect(spinner).toHaveCSS('height', px);
  }
});
