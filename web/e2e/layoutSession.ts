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

/** The central test user with a realm list key (as seeded by the test service). */
export const ALICE = { id: 'c-1001', username: 'alice', syncKey: 'b6c1d0e5f4a3928170ffeeddccbbaa99887766554433221100a1b2c3d4e5f607' };

/** Starts the page signed in centrally as "alice" (a stored session, as after a sign-in), and waits for the main layout. */
export async function openSignedInCentral(page: Page, service: Service): Promise<void> {
  const token = await service.central.token({ username: ALICE.username });
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify({ token, user: { id: ALICE.id, username: ALICE.username, accountType: 'central' }, syncKey: ALICE.syncKey }));
  await page.goto('/');
  await page.getByTestId('main-layout').waitFor();
}
