import type { Page } from '@playwright/test';
import type { Service } from './service';

/**
 * Starts the page signed in as the realm's local user "bob" (a stored
 * session, as after a sign-in), and waits for the main layout.
 */
export async function openSignedInLocal(page: Page, service: Service, path = '/'): Promise<string> {
  const realm = service.realms[0];
  const token = await realm.token({ username: 'bob' });
  const session = {
    token,
    serverUrl: realm.url,
    user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false },
  };
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify(session));
  await page.goto(path);
  await page.getByTestId('main-layout').waitFor();
  return realm.url;
}

/** Opens a dialog of the layout through the test build's hook. */
export async function openModal(page: Page, id: string, data?: unknown): Promise<void> {
  await page.waitForFunction(() => window.__vantoriaLayoutTest !== undefined);
  await page.evaluate(([i, d]) => window.__vantoriaLayoutTest!.openModal(i as string, d), [id, data] as const);
}
