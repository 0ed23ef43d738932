// Speed of direct-message encryption and the local message database in
// Chromium, against the local test service:
//  - decrypting 5,000 format-2 messages made by the service's own code through the
//    client's list path, against raw AES-GCM on the same payloads with a ready key and
//    as many in flight (budget 1.5x; long tasks of each, budget none over 50 ms for the client);
//  - reading the newest 50 of 5,000 stored messages (p99, budget 100 ms);
//  - 200 sends in a row with two preview envelopes each (p99, budget 100 ms on loopback).
// Reports figures; asserts nothing.   node bench/dm.bench.mjs
import { join } from 'node:path';
import { ServiceDevice } from '../../tests/service/dmDevice.mjs';
import { encryptV2, hkdf, newConversationSecret, unb64 } from '../../tests/service/lib/dmcrypto.mjs';
import { pct, startBenchSite, WEB } from './site.mjs';

const max = (xs) => (xs.length ? Math.max(...xs).toFixed(0) : '0');

async function main() {
  const site = await startBenchSite({ name: 'dm', realms: 0, page: join(WEB, 'bench/dm') });
  const { service, url, browser, central } = site;
  try {
    await central.seed({ users: [{ username: 'bob' }] });
    const { id: conversationId } = await central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
    const page = await (await browser.newContext()).newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(`${url}/index.html`);
    await page.waitForFunction(() => window.dmBench !== undefined);

    // 1. decryption
    const secret = newConversationSecret();
    const payloads = Array.from({ length: 5000 }, (_, i) => encryptV2(`message ${i}: ${'some words of a chat message '.repeat(1 + (i % 4))}`, { conversationId, secret, kid: 1 }));
    const messageKey = hkdf(unb64(secret), conversationId, 'vantoria:dm:v2').toString('base64');
    await page.evaluate((p) => window.dmBench.setPayloads(p), payloads);
    const takeTasks = () => page.evaluate(() => window.__longTasks.splice(0));
    await takeTasks();
    const client = [];
    const raw = [];
    const decryptTasks = [];
    const rawTasks = [];
    for (let round = 0; round < 3; round++) {
      client.push(await page.evaluate(([c, s]) => window.dmBench.decryptAll(c, s), [conversationId, secret]));
      decryptTasks.push(...(await takeTasks()));
      raw.push(await page.evaluate((k) => window.dmBench.rawAll(k), messageKey));
      rawTasks.push(...(await takeTasks()));
    }
    const best = (xs) => Math.min(...xs);
    console.log(`decrypt 5,000 format-2: client ${best(client).toFixed(0)} ms, raw AES-GCM ${best(raw).toFixed(0)} ms, ratio ${(best(client) / best(raw)).toFixed(2)}x (budget 1.5x); client: ${decryptTasks.length} long tasks, longest ${max(decryptTasks)} ms (budget: none over 50 ms); raw loop: ${rawTasks.length} long tasks, longest ${max(rawTasks)} ms`);

    // 2. the local database
    await page.evaluate(([u, c]) => window.dmBench.fillDatabase(u, c, 5000), ['alice', conversationId]);
    const reads = await page.evaluate((c) => window.dmBench.readNewest(c, 100), conversationId);
    console.log(`newest 50 of 5,000 stored: median ${pct(reads, 50).toFixed(1)} ms, p99 ${pct(reads, 99).toFixed(1)} ms (budget 100 ms)`);

    // 3. sends: alice's page device and bob's two push-capable devices, all trusted
    const aliceToken = await central.token({ username: 'alice' });
    const bobToken = await central.token({ username: 'bob' });
    const bob1 = new ServiceDevice(service.urls.central, bobToken);
    const bob2 = new ServiceDevice(service.urls.central, bobToken);
    await bob1.register();
    await bob2.register();
    await central.control('POST', 'device', { deviceId: bob2.deviceId, dmTrustState: 'trusted' });
    await page.evaluate((t) => window.dmBench.useSession(t), aliceToken);
    // the page registers as alice's first device through its own record
    const record = await page.evaluate(() => window.dmBench.deviceRecord());
    const reg = await fetch(`${service.urls.central}/api/devices/register`, { method: 'POST', headers: { authorization: `Bearer ${aliceToken}`, 'content-type': 'application/json' }, body: JSON.stringify(record) });
    if (!reg.ok) throw new Error(`register ${reg.status}`);
    const bobUserId = (await central.control('GET', 'data')).users.find((u) => u.username === 'bob').id;
    const { times, envelopes, statuses } = await page.evaluate(([c, r, base, t]) => window.dmBench.sends(c, r, base, t, 200), [conversationId, bobUserId, service.urls.central, aliceToken]);
    console.log(`200 sends in a row (${envelopes[0]} envelopes each; send route answered ${[...new Set(statuses)].join(', ')}): median ${pct(times, 50).toFixed(1)} ms, p99 ${pct(times, 99).toFixed(1)} ms (budget 100 ms)`);
  } finally {
    await site.close();
  }
}

await main();
