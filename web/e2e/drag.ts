import type { Locator, Page } from '@playwright/test';

/**
 * Drags with the mouse, as a person does: down on the source's centre, a few
 * steps to the target point (its centre unless given), up. The lists pick an
 * item up once the mouse has moved a few pixels.
 */
export async function dragWithMouse(page: Page, source: Locator, target: Locator, targetPosition?: { x: number; y: number }): Promise<void> {
  await source.hover();
  const from = (await source.boundingBox())!;
  const to = (await target.boundingBox())!;
  const sx = from.x + from.width / 2;
  const sy = from.y + from.height / 2;
  const tx = to.x + (targetPosition?.x ?? to.width / 2);
  const ty = to.y + (targetPosition?.y ?? to.height / 2);
  await page.mouse.move(sx, sy);
  await page.mouse.down();
  await page.mouse.move(sx, sy + (ty >= sy ? 8 : -8), { steps: 2 });
  await page.mouse.move(tx, ty, { steps: 8 });
  await page.mouse.up();
  // After a drop the list swallows the release's click for 50 ms (a timer set
  // while it handled the release); a timer of the same length set now runs after it.
  await page.evaluate(() => new Promise<void>((done) => setTimeout(done, 50)));
}

/**
 * Focuses the item and picks it up with the keyboard (Space). The list listens
 * for the arrows and Escape from its next task on, so this waits one task.
 */
export async function pickUpWithKeyboard(page: Page, item: Locator): Promise<void> {
  await item.focus();
  await page.keyboard.press('Space');
  await page.evaluate(() => new Promise<void>((done) => setTimeout(done, 0)));
}
