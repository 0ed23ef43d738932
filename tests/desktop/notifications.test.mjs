// Notifications and sounds inside the program: every sound file loads from
// the program's own scheme, a sound asked for before any gesture plays after
// a click (from a blob copy: the engine's player refuses the scheme), and a "notification:new" of the central server reaches the home
// hub's feed with its badge. The program must be built with the test
// service's central address.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor, clickWhenFree } from './harness.mjs';

const bodyHas = (app, text) => app.exec(`return document.body.innerText.includes(${JSON.stringify(text)})`);

test('sounds load from the program and play after a click; a new notification reaches the feed', async (t) => {
  const { service, app } = await launchWithService(t, { realms: 0 });
  const central = new ServiceClient(service.urls.central);

  // a sound asked for before any gesture waits; the first click plays it
  await waitFor(() => app.exec('return !!window.__vantoriaSoundDebug'), { what: 'the sound module' });
  await app.exec(`
    window.__playResults = [];
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      const result = play.call(this);
      const src = decodeURIComponent(this.src);
      result.then(() => window.__playResults.push({ src, ok: true }), (e) => window.__playResults.push({ src, ok: false, error: String(e) }));
      return result;
    };
    window.__vantoriaSoundDebug.test('dm-message-other', 50);`);
  const before = await app.exec('return window.__vantoriaSoundDebug.state()');
  assert.equal(before.queued?.type, 'dm-message-other');
  assert.equal(before.unlocked, false);
  assert.deepEqual(await app.exec('return window.__playResults'), []);
  await clickWhenFree(app, "//button[starts-with(normalize-space(.), 'Login / Register')]");
  let last = null;
  const results = await waitFor(async () => {
    last = await app.exec('return [window.__playResults, window.__vantoriaSoundDebug.state()]');
    return last[0].some((x) => x.ok) ? last[0] : null;
  }, { what: 'a sound that played' }).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(last)}`);
  });
  // the engine plays nothing from the program's own scheme: the file is played from a copy of its bytes
  assert.match(results.find((x) => x.ok).src, /^blob:/);
  assert.equal((await app.exec('return window.__vantoriaSoundDebug.state()')).unlocked, true);

  await app.type(await waitFor(() => app.find("//input[@id=//label[normalize-space(.)='Username']/@for]"), { what: 'username field' }), 'alice');
  await app.type(await app.find("//input[@id=//label[normalize-space(.)='Authenticator Code']/@for]"), '123456');
  await app.click(await app.find("//button[normalize-space(.)='Log In']"));
  await waitFor(async () => (await central.requests({ path: '/api/notifications' })).length > 0, { what: 'the first feed load' });

  // every file of the sound table, read through the page
  const loaded = await app.run(`
    const urls = window.__vantoriaBoot.soundUrls;
    const out = [];
    for (const url of urls) {
      const r = await fetch(url);
      out.push({ url, scheme: new URL(url, location.href).protocol, ok: r.ok, size: (await r.arrayBuffer()).byteLength });
    }
    return { page: location.protocol, out };`);
  assert.ok(loaded.ok, loaded.e);
  assert.equal(loaded.v.out.length, 36);
  for (const file of loaded.v.out) {
    assert.ok(file.ok && file.size > 0, `${file.url} did not load`);
    assert.ok(file.scheme === loaded.v.page || file.scheme === 'data:', `${file.url} is not the program's own`);
  }
  assert.notEqual(loaded.v.page, 'http:');

  // the central server's "notification:new": the badge at once, the item in the feed
  await central.control('POST', 'notification', { username: 'alice', item: { type: 'friend_request', actorName: 'bob' } });
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="notification-badge"]')?.textContent === '1'`), { what: 'the notifications badge' });
  await clickWhenFree(app, "//*[@data-testid='slot-home-sidebar']//button[starts-with(normalize-space(.), 'Notifications')]");
  await waitFor(() => bodyHas(app, 'bob sent you a friend request'), { what: 'the feed item' });
});
