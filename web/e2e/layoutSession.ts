import type { Page } from '@playwright/test';
import type { Service, ServiceServer } from './service';

/** The realm's local accounts the tests sign in as. */
export const LOCAL_USERS = {
  bob: { id: 2, role: 'member', isOwner: false },
  owner: { id: 1, role: 'owner', isOwner: true },
} as const;
export type LocalUser = keyof typeof LOCAL_USERS;

/**
 * Starts the page signed in as a local account of the realm (a stored
 * session, as after a sign-in), and waits for the main layout. `storage`
 * entries are written to local storage before every start of the page.
 */
export async function openAsLocal(page: Page, realm: ServiceServer, username: LocalUser = 'bob', storage: Record<string, string> = {}, path = '/'): Promise<void> {
  const token = await realm.token({ username });
  const u = LOCAL_USERS[username];
  const session = { token, serverUrl: realm.url, user: { id: u.id, username, accountType: 'local', permissions: 0, role: u.role, isOwner: u.isOwner } };
  await page.addInitScript(
    ([value, extra]) => {
      if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
      for (const [key, item] of Object.entries(extra)) localStorage.setItem(key, item);
    },
    [JSON.stringify(session), storage] as const,
  );
  await page.goto(path);
  await page.getByTestId('main-layout').waitFor();
}

/** Starts the page signed in as "bob" of the first realm; answers the realm's address. */
export async function openSignedInLocal(page: Page, service: Service, path = '/'): Promise<string> {
  await openAsLocal(page, service.realms[0], 'bob', {}, path);
  return service.realms[0].url;
}

/** A realm message record in #general, by the owner unless `extra` says otherwise. */
export function realmMessage(id: string, content: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    channel_id: 'general',
    thread_id: null,
    user_id: 1,
    username: 'owner',
    display_name: null,
    avatar: null,
    is_owner: 1,
    content,
    edited: 0,
    embeds_enabled: 1,
    message_type: 'user',
    created_at: Math.floor(Date.now() / 1000) - 60,
    attachments: null,
    reactions: [],
    reply_to: null,
    ...extra,
  };
}

/** Puts these messages in the realm's #general. */
export async function seedGeneral(realm: ServiceServer, messages: unknown[]): Promise<void> {
  await realm.seed({ messages: { general: messages } });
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

/** Alice with a realm membership, on that realm ("Realm A"); with `alsoMemberOf`, a member of that many more ("Realm B", ...) too. */
export async function openCentralOnRealm(page: Page, service: Service, { alsoMemberOf = 0 }: { alsoMemberOf?: number } = {}) {
  const central = await service.central.token({ username: ALICE.username });
  const entries = [];
  for (const [i, realm] of service.realms.slice(0, 1 + alsoMemberOf).entries()) {
    const name = `Realm ${String.fromCharCode(65 + i)}`;
    const r = await fetch(`${realm.url}/api/auth/central`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ token: central }) });
    const { token } = (await r.json()) as { token: string };
    await realm.seed({ info: { name } });
    entries.push({ url: realm.url, name, token, info: { name } });
  }
  await page.addInitScript(
    ({ session, list }) => {
      if (sessionStorage.getItem('e2e-seeded')) return;
      sessionStorage.setItem('e2e-seeded', '1');
      localStorage.setItem('vantoria_session', session);
      localStorage.setItem('vantoria_servers', list);
    },
    { session: JSON.stringify({ token: central, user: { id: ALICE.id, username: ALICE.username, accountType: 'central' }, syncKey: ALICE.syncKey }), list: JSON.stringify(entries) },
  );
  await page.goto('/');
  await page.getByTestId('realm-rail').getByRole('button', { name: 'Realm A', exact: true }).click();
  await page.getByTestId('main-layout').waitFor();
}
