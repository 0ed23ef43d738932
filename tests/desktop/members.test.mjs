// The member list inside the program: the realm's members grouped by role and
// presence, names drawn in their role styles by the program's engine, the
// flowing style's one rule, and a colour that is no colour left unstyled.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor } from './harness.mjs';

test('the styled member list: groups, a flowing name with its one rule, a gradient, a glow, and a hostile colour ignored', async (t) => {
  const { service, app } = await launchWithService(t);
  const realm = new ServiceClient(service.urls.realms[0]);
  const online = { status: 'online' };
  await realm.seed({
    members: [
      { username: 'flow1', presence: online, roleName: 'Mods', roleHoist: true, rolePosition: 5, roleColor: '#ff0000', roleStyleType: 'rgb_flow', roleStyleColors: '["#ff0000","#0000ff"]' },
      { username: 'flow2', presence: online, roleName: 'Mods', roleHoist: true, rolePosition: 5, roleColor: '#ff0000', roleStyleType: 'rgb_flow', roleStyleColors: '["#ff0000","#0000ff"]' },
      { username: 'grad', presence: online, roleColor: '#00ff00', roleStyleType: 'gradient', roleStyleColors: '["#00ff00","#ffff00"]' },
      { username: 'glow', presence: { ...online, activityType: 'Playing', activityText: 'Chess', activityStartedAt: Math.floor(Date.now() / 1000) - 300 }, roleColor: '#00ffff', roleStyleType: 'glow' },
      { username: 'bad', presence: online, roleColor: 'red;}body{display:none}' },
    ],
  });
  const token = await realm.token({ username: 'owner' });
  const session = { token, serverUrl: realm.url, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(`localStorage.setItem('vantoria_session', arguments[0]); location.reload(); return true;`, JSON.stringify(session));
  await waitFor(() => app.exec(`return !!document.querySelector('[data-testid="member-list-panel"]')`), { timeout: 30_000, what: 'the member list' });
  // the realm's presence list once the page's socket is up
  await waitFor(async () => (await realm.socketEvents()).some((e) => e.userId === 1), { timeout: 30_000, what: 'the realm socket' });
  await waitFor(async () => {
    await realm.presence({});
    return app.exec(`return [...document.querySelectorAll('[data-testid="member-group-header"]')].map((h) => h.textContent).join('|') === 'Mods — 2|Members — 3|Offline - 2'`);
  }, { timeout: 20_000, interval: 500, what: 'the groups' });

  const drawn = await app.exec(`
    const name = (n) => [...document.querySelectorAll('[data-testid="member-name"]')].find((e) => e.textContent === n);
    const cs = (n) => getComputedStyle(name(n));
    const flow = [...name('flow1').classList].find((c) => c.startsWith('vantoria-rgb-'));
    return {
      flow,
      sameFlow: name('flow2').classList.contains(flow),
      rules: document.querySelectorAll('style[data-role-flow]').length,
      flowAnimation: cs('flow1').animationName,
      flowImage: cs('flow1').backgroundImage.startsWith('linear-gradient'),
      gradImage: cs('grad').backgroundImage.startsWith('linear-gradient'),
      glowShadow: cs('glow').textShadow,
      glowLine: name('glow').closest('[data-testid="member-row"]').querySelector('[data-testid="presence-line"]').textContent,
      badStyle: name('bad').getAttribute('style'),
      bodyShown: getComputedStyle(document.body).display !== 'none',
    };
  `);
  assert.match(drawn.flow, /^vantoria-rgb-[0-9a-z]+$/);
  assert.equal(drawn.sameFlow, true);
  assert.equal(drawn.rules, 1);
  assert.equal(drawn.flowAnimation, drawn.flow);
  assert.equal(drawn.flowImage, true);
  assert.equal(drawn.gradImage, true);
  assert.match(drawn.glowShadow, /rgb\(0, 255, 255\) 0px 0px 8px, rgb\(0, 255, 255\) 0px 0px 20px/);
  assert.equal(drawn.glowLine, '🎮 Playing Chess • 5m');
  assert.equal(drawn.badStyle, null);
  assert.equal(drawn.bodyShown, true);
});
