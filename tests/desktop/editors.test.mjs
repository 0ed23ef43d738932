// The channel editor inside the program: opened from the sidebar's menu with a
// real right click, a member allowed "Manage Channels" (bit 40), Apply; the
// realm receives the exact number.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor, openAsLocal } from './harness.mjs';

test('"Edit Channel" from the sidebar menu: a member allowed "Manage Channels" goes out as 1099511627776', async (t) => {
  const { service, app } = await launchWithService(t);
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);

  await realm.seed({ roles: [{ id: 'r-all', name: '@everyone', color: null, permissions: 1, position: 0, is_default: 1 }] });
  await openAsLocal(app, realmUrl, 'owner');

  await waitFor(() => app.find("//*[@data-testid='channel-row-general']"), { what: 'channel row' });
  // a right click on the splash would open the engine's own menu, which then takes the pointer: wait until it is gone
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="splash"]') === null`), { what: 'splash gone' });
  // a right click with the pointer
  await waitFor(async () => {
    const [x, y] = await app.exec(
      `const r = document.querySelector('[data-testid="channel-row-general"]').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    );
    await app.request('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: 'viewport', x, y },
            { type: 'pointerDown', button: 2 },
            { type: 'pointerUp', button: 2 },
          ],
        },
      ],
    });
    await app.request('DELETE', '/actions');
    return app.find("//*[@role='menuitem' and normalize-space(.)='Edit Channel']");
  }, { what: 'channel menu' });
  await app.click(await app.find("//*[@role='menuitem' and normalize-space(.)='Edit Channel']"));
  await waitFor(() => app.find("//*[@role='dialog']//h2[normalize-space(.)='Editing #general']"), { what: 'editor title' });

  await app.click(await waitFor(() => app.find("//*[@role='tab' and normalize-space(.)='Permissions']"), { what: 'permissions tab' }));
  await app.click(await waitFor(() => app.find("//select[@aria-label='Target type']/option[@value='user']"), { what: 'target type' }));
  const chooser = await waitFor(() => app.find("//input[@aria-label='Add A Role / Member']"), { what: 'chooser' });
  await app.click(chooser);
  await app.type(chooser, 'bob');
  await app.click(await waitFor(() => app.find("//*[@role='option' and normalize-space(.)='bob']"), { what: 'member match' }));
  await app.click(await app.find("//*[@role='dialog']//button[normalize-space(.)='Add']"));
  await waitFor(() => app.find("//*[@data-testid='permission-panel']//h5[normalize-space(.)='bob']"), { what: 'member panel' });
  await app.click(await app.find("//*[@data-testid='perm-MANAGE_CHANNELS']"));
  await waitFor(() => app.find("//*[@data-testid='perm-MANAGE_CHANNELS' and @data-state='allow']"), { what: 'allowed row' });
  await app.click(await app.find("//*[@role='dialog']//button[normalize-space(.)='Apply']"));

  const puts = await waitFor(async () => {
    const list = await realm.requests({ method: 'PUT', path: '/api/channels/general/permissions' });
    return list.length ? list : null;
  }, { what: 'overwrites PUT' });
  assert.deepEqual(puts[0].body, { overwrites: [{ targetType: 'user', targetId: 2, allow: 1099511627776, deny: 0 }] });
  await waitFor(async () => (await app.exec(`return document.querySelector('[role="dialog"]') === null`)) === true, { what: 'dialog closed' });
});
