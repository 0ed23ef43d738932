// Join to first remote audio against the real media server, in a private
// network namespace with loopback alone (scripts/bench runs it under
// `unshare -n`): a speaker (a bare livekit-client page) stays in the room;
// the listener joins 20 times, first as a bare livekit-client page (the
// floor), then as the client through its voice store (realm join, token,
// room, microphone graph). Each time is from the join call to the first
// non-silent sample of the speaker's audio. Needs the test build
// (web/build-e2e/dist, made by the browser tests' global set-up, or
// VANTORIA_E2E_DIST).
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { assertLoopbackOnly, launchChromium, mediaTokenFor, serveBarePage } from '../../tests/media/harness.mjs';
import { startService } from '../../tests/service/server.mjs';
import { ServiceClient } from '../../tests/service/client.mjs';
import { startServer } from '../e2e/serve-dist.mjs';

const JOINS = Number(process.env.VOICE_JOINS ?? 20);
const dist = process.env.VANTORIA_E2E_DIST ?? fileURLToPath(new URL('../build-e2e/dist', import.meta.url));

const pct = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const row = (name, list) => `| ${name} | ${JOINS} | ${pct(list, 50).toFixed(0)} | ${pct(list, 99).toFixed(0)} | ${Math.min(...list).toFixed(0)} |`;

// In the client page: from the join call to the first non-silent sample on a remote voice element.
const CLIENT_JOIN = async () => {
  const started = performance.now();
  void window.__vantoriaVoiceTest.join('lounge');
  const ctx = new AudioContext();
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 256;
  const buf = new Float32Array(analyser.fftSize);
  let source = null;
  for (;;) {
    if (performance.now() - started > 20_000) throw new Error('no remote audio within 20 s');
    if (!source) {
      const el = document.querySelector('audio[data-vantoria-managed-audio="remote-participant"][data-volume-layer="0"]');
      if (el?.srcObject instanceof MediaStream) {
        source = ctx.createMediaStreamSource(el.srcObject);
        source.connect(analyser);
      }
    } else {
      analyser.getFloatTimeDomainData(buf);
      if (buf.some((v) => v !== 0)) break;
    }
    await new Promise((r) => setTimeout(r, 5));
  }
  const ms = performance.now() - started;
  await ctx.close();
  return ms;
};

async function main() {
  assertLoopbackOnly();
  if (!existsSync(`${dist}/index.html`)) throw new Error(`no test build at ${dist}: run the browser tests once, or set VANTORIA_E2E_DIST`);
  const service = await startService({ centralPort: 4100, realmPorts: [0], mediaPort: 7880 });
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await realm.seed({ channels: [{ id: 'general', name: 'general', type: 'text', position: 0 }, { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 }] });
  const bare = await serveBarePage();
  const site = await startServer({ root: dist });
  const browser = await launchChromium();
  try {
    const speaker = await (await browser.newContext()).newPage();
    await speaker.goto(bare.url);
    const spoken = await mediaTokenFor(realmUrl, 'owner', 'lounge');
    await speaker.evaluate(([url, token]) => window.joinRoom(url, token), [spoken.url, spoken.token]);

    const floor = [];
    for (let i = 0; i < JOINS; i++) {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(bare.url);
      const media = await mediaTokenFor(realmUrl, 'bob', 'lounge');
      await page.evaluate(([url, token]) => window.joinRoom(url, token), [media.url, media.token]);
      const ms = await page.waitForFunction(() => window.firstAudioAt !== null && window.firstAudioAt - window.joinStartedAt, null, { timeout: 20_000, polling: 5 });
      floor.push(await ms.jsonValue());
      await page.evaluate(() => window.room.disconnect());
      await context.close();
    }

    const token = await realm.token({ username: 'bob' });
    const session = { token, serverUrl: realmUrl, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
    const client = [];
    for (let i = 0; i < JOINS; i++) {
      const context = await browser.newContext();
      await context.addInitScript((value) => localStorage.setItem('vantoria_session', value), JSON.stringify(session));
      const page = await context.newPage();
      const before = (await realm.socketEvents('voice:rooms:get')).length;
      await page.goto(site.url);
      await page.getByTestId('main-layout').waitFor();
      // joins need the realm socket: it asks for the rooms on every connect
      for (let t = 0; (await realm.socketEvents('voice:rooms:get')).length === before; t++) {
        if (t > 400) throw new Error('the realm socket did not connect');
        await new Promise((r) => setTimeout(r, 25));
      }
      client.push(await page.evaluate(CLIENT_JOIN));
      await page.evaluate(() => window.__vantoriaVoiceTest.leave());
      await context.close();
    }

    console.log('Join to first remote audio (ms), real media server on loopback:');
    console.log('| joiner | joins | p50 | p99 | min |');
    console.log('|---|---|---|---|---|');
    console.log(row('bare livekit-client page (floor)', floor));
    console.log(row('client (voice store)', client));
    const budget = pct(floor, 99) + 300;
    console.log(`client p99 ${pct(client, 99).toFixed(0)} ms vs floor p99 + 300 ms = ${budget.toFixed(0)} ms: ${pct(client, 99) <= budget ? 'within' : 'OVER'} budget`);
  } finally {
    await browser.close();
    await new Promise((r) => site.server.close(r));
    await bare.close();
    await service.close();
  }
}

await main();
