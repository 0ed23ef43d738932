// Voice inside the desktop program against Chromium, in one run, inside a
// private network namespace with loopback alone (scripts/bench runs it under
// `unshare -n`): the test service with its real media server, a private audio
// server (speakers are null sinks recorded from their monitors; microphones are
// null sinks fed by a player, remapped into sources), the program under
// WebDriver and Chromium as the peers and as the reference. Figures are ratios
// or differences to Chromium's in the same run:
//   join     from pressing "Join Voice" to the first sound of the room (a
//            bare page talking) on the joiner's speakers, the program's p50
//            against the same client's in Chromium (budget: Chromium's p50 +
//            200 ms), JOINS joins each, taking turns;
//   mouth-to-ear  tone bursts played into a microphone, their onsets found on
//            the listener's speakers: program → Chromium and Chromium → program
//            against Chromium → Chromium (budget: + 40 ms each);
//   cpu      60 s in a channel of five talkers, the program and the same client
//            in Chromium among them and measured over the same 60 s (each
//            sends one stream and receives four): the program's processes
//            (the program, its web and network processes and the media
//            service) against Chromium's (budget ≤ 1.5×);
//   memory   the program's summed PSS before joining, in the channel, and 30 s
//            after leaving (budgets: + 60 MB; back within 10 MB), the median
//            of the calls after the first (the first's shown beside them, and
//            the same client's in Chromium).
// The program records from the audio server's default source and plays to its
// default sink, as on a user's machine; Chromium reaches the same server.
// Needs the test build of the client (web/build-e2e/dist) and the program
// (build/vantoria-kevra), both built against 127.0.0.1:4100.
//   node bench/voice-program.bench.mjs [--only join,m2e,cpu,memory]
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { launch, makeHome, waitFor } from '../../tests/desktop/harness.mjs';
import { assertLoopbackOnly, mediaTokenFor, serveBarePage } from '../../tests/media/harness.mjs';
import { ServiceClient } from '../../tests/service/client.mjs';
import { startService } from '../../tests/service/server.mjs';
import { startServer } from '../e2e/serve-dist.mjs';
import { chromiumAudioOptions, processTree, startAudioServer } from '../../tests/desktop/audio.mjs';
import { cpuTimes, delays, levelOnsets, now, onsets, playBursts, pss, pssByMapping, recordSpeakers, threadTimes } from './audioServer.mjs';
import { pct } from './site.mjs';

const { chromium } = createRequire(import.meta.url)('playwright-core');
const JOINS = Number(process.env.VOICE_JOINS ?? 10);
const CPU_MS = Number(process.env.VOICE_CPU_MS ?? 60_000);
const BURSTS_MS = Number(process.env.VOICE_BURSTS_MS ?? 20_000);
const dist = process.env.VANTORIA_E2E_DIST ?? fileURLToPath(new URL('../build-e2e/dist', import.meta.url));
const only = process.argv.includes('--only') ? process.argv[process.argv.indexOf('--only') + 1].split(',') : ['join', 'm2e', 'cpu', 'memory'];
const TALKERS = ['carol', 'dave', 'erin', 'frank'];
// the member the client in Chromium signs in as (the program is bob), seeded after the talkers
const CLIENT = { id: 3 + TALKERS.length, username: 'grace' };
const f0 = (x) => (x === undefined || Number.isNaN(x) ? '-' : x.toFixed(0));

/** Waits for the first sound on `ear` after `t0`; answers the milliseconds from `t0`. */
async function heard(ear, t0) {
  for (;;) {
    const t = ear.firstSound(t0);
    if (t !== null) return t - t0;
    if (now() - t0 > 20_000) throw new Error('nothing heard on the speakers within 20 s');
    await sleep(20);
  }
}
// Presses "Disconnect" and waits until the stage offers joining again.
const LEAVE = async () => {
  for (let i = 0; i < 400; i++) {
    // pressed again each second: a press while the join is still settling may be undone by it
    if (i % 40 === 0) (document.querySelector('[data-debug-name="Voice Floating Bar: Leave"]') ?? document.querySelector('button[title="Disconnect from voice"]'))?.click();
    if ([...document.querySelectorAll('[data-testid="voice-stage"] button')].some((b) => b.textContent === 'Join Voice')) return i >= 40;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('still in voice');
};
const OPEN_LOUNGE = `const b = document.querySelector('[data-testid="channel-row-lounge"] button'); if (!b) return false; b.click();
  return [...document.querySelectorAll('[data-testid="voice-stage"] button')].some((x) => x.textContent === 'Join Voice');`;

// The bench's listeners play what they receive (the bare page's own elements are muted).
const PLAY_REMOTE = () => {
  const P = window.RTCPeerConnection;
  window.__benchPcs = [];
  window.RTCPeerConnection = class extends P {
    constructor(c) {
      super(c);
      window.__benchPcs.push(this);
    }
  };
  const Base = window.LivekitClient.Room;
  window.LivekitClient.Room = class extends Base {
    constructor(options) {
      super(options);
      this.on(window.LivekitClient.RoomEvent.TrackSubscribed, (track) => {
        if (track.kind === 'audio') document.body.appendChild(track.attach());
      });
    }
  };
};

/** A Chromium recording from `source` and playing to `sink` of the audio server; answers it and its processes' root. */
async function audioChromium(audio, { source, sink }) {
  const dir = mkdtempSync(join(tmpdir(), 'vantoria-bench-chromium-'));
  const options = chromiumAudioOptions(audio);
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', '--allow-loopback-in-peer-connection'],
    ...options,
    env: { ...options.env, PULSE_SOURCE: source, PULSE_SINK: sink },
  });
  const root = processTree(process.pid).find((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(dir) && !readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('--type=');
    } catch {
      return false;
    }
  });
  return { context, root, close: async () => (await context.close(), rmSync(dir, { recursive: true, force: true })) };
}

async function bareJoin(browser, page0, bare, realmUrl, username, { play = false } = {}) {
  const page = page0 ?? (await browser.context.newPage());
  await page.goto(bare.url);
  if (play) await page.evaluate(PLAY_REMOTE);
  const media = await mediaTokenFor(realmUrl, username, 'lounge');
  await page.evaluate(([url, token]) => window.joinRoom(url, token), [media.url, media.token]);
  return page;
}
const bareLeave = (page) => page.evaluate(() => window.room.disconnect()).catch(() => {});

let debugEars = null;
async function main() {
  assertLoopbackOnly();
  if (!existsSync(`${dist}/index.html`)) throw new Error(`no test build at ${dist}`);
  const audio = await startAudioServer();
  process.env.PULSE_SERVER = audio.address;
  const earsProgram = debugEars = recordSpeakers(await audio.addSpeakers({ name: 'ears_program', setDefault: false }));
  const earsChromium = recordSpeakers(await audio.addSpeakers({ name: 'ears_chromium', setDefault: false }));
  // microphones: the Chromium talker's bursts, the talkers' steady pattern, silence, and the program's own (the
  // server's default source; its pattern changes by phase)
  const BURSTS = { frequency: 1000, burstMs: 150, periodMs: 700, amplitude: 0.5 };
  const TALK = { frequency: 440, burstMs: 600, periodMs: 700, amplitude: 0.3 };
  const SILENT = { amplitude: 0 };
  for (const name of ['mouth', 'tone', 'quiet', 'program_mic']) await audio.addMicrophone({ name, frequency: 0, setDefault: false });
  const mouthFeed = playBursts(audio, 'mouth', BURSTS);
  playBursts(audio, 'tone', TALK);
  playBursts(audio, 'quiet', SILENT);
  const programMic = playBursts(audio, 'program_mic', SILENT);
  const mouthRef = mouthFeed.reference();
  const programMouthRef = programMic.reference();
  const setDefaults = async ({ sink, source }) => {
    if (sink) await audio.setDefault('sink', sink);
    if (source) await audio.setDefault('source', source);
  };
  await setDefaults({ sink: 'ears_program', source: 'program_mic' });

  const service = await startService({ centralPort: 4100, realmPorts: [0], mediaPort: 7880 });
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await realm.seed({
    channels: [{ id: 'general', name: 'general', type: 'text', position: 0 }, { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 }],
    members: [...TALKERS, CLIENT.username].map((username) => ({ username })),
  });
  const bare = await serveBarePage();
  const site = await startServer({ root: dist });
  const browsers = [];
  const home = makeHome();
  let app = null;
  const results = {};
  try {
    // Chromiums by role: talkers on a steady pattern, the mouth's talker, a quiet listener, the client
    const talkers = await audioChromium(audio, { source: 'tone', sink: 'idle_output' });
    const mouthTalker = await audioChromium(audio, { source: 'mouth', sink: 'idle_output' });
    const listener = await audioChromium(audio, { source: 'quiet', sink: 'ears_chromium' });
    browsers.push(talkers, mouthTalker, listener);

    const sessionOf = async ({ id, username }) => ({ token: await realm.token({ username }), serverUrl: realmUrl, user: { id, username, accountType: 'local', permissions: 0, role: 'member', isOwner: false } });
    const session = await sessionOf({ id: 2, username: 'bob' });
    // the microphone processors (noise gate, denoiser) stay as a user has them, but for mouth-to-ear: tone bursts are
    // not speech, and the figure is of the media road
    const settings = (processors) => JSON.stringify({ minimizeToTray: false, noiseGateEnabled: processors, rnnoiseEnabled: processors });

    // The program, signed in on the voice channel's stage.
    app = await launch({ env: { ...home.env, ...audio.env } });
    // the program and its engine's processes (the media service among them), below the driver
    const programPids = () => processTree(app.pid).slice(1);
    const signIn = async (processors) => {
      await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
      const before = (await realm.socketEvents('voice:rooms:get')).filter((e) => e.userId === 2).length;
      await app.exec(`localStorage.setItem('vantoria_session', arguments[0]); localStorage.setItem('vantoria.settings', arguments[1]); location.reload(); return true;`, JSON.stringify(session), settings(processors));
      await waitFor(async () => (await realm.socketEvents('voice:rooms:get')).filter((e) => e.userId === 2).length > before, { timeout: 30_000, what: 'the realm socket' });
      await waitFor(() => app.exec(OPEN_LOUNGE), { timeout: 20_000, what: 'the lounge stage' });
    };
    // "Join Voice" pressed with real input (a press of a script is no user gesture); answers the time of the press
    const programPress = async () => {
      const button = await app.find(`//*[@data-testid="voice-stage"]//button[text()="Join Voice"]`);
      const t0 = now();
      await app.click(button);
      return t0;
    };
    // from the press to the first sound of the room on the program's speakers
    const programJoin = async () => heard(earsProgram, await programPress());
    const programLeave = async () => {
      const r = await app.run(`return await (${LEAVE})()`);
      if (!r.ok) throw new Error(`program leave: ${r.e}`);
    };
    await signIn(process.env.VOICE_PROCESSORS !== '0');
    if (process.env.VOICE_DEBUG) {
      await app.exec(`const C = window.AudioContext; window.__benchContexts = [];
        window.AudioContext = class extends C { constructor(o) { super(o); window.__benchContexts.push({ ctx: this, stack: (new Error().stack || '').split('\\n').slice(1, 4).join(' | ') }); } }; return true;`);
    }
    if (process.env.VOICE_DEBUG) await app.exec(`const P = window.RTCPeerConnection; window.__benchPcs = []; window.RTCPeerConnection = class extends P { constructor(c) { super(c); window.__benchPcs.push(this); } }; return true;`);

    // The client in Chromium, signed in as the same member.
    const clientRef = await audioChromium(audio, { source: 'tone', sink: 'ears_chromium' });
    browsers.push(clientRef);
    await clientRef.context.addInitScript(([s, set]) => {
      if (!sessionStorage.getItem('bench')) {
        localStorage.setItem('vantoria_session', s);
        localStorage.setItem('vantoria.settings', set);
        sessionStorage.setItem('bench', '1');
      }
    }, [JSON.stringify(await sessionOf(CLIENT)), settings(true)]);
    const clientPage = await clientRef.context.newPage();
    const clientJoin = async () => {
      const button = await clientPage.getByTestId('voice-stage').getByRole('button', { name: 'Join Voice' }).elementHandle();
      const t0 = now();
      await button.click();
      return heard(earsChromium, t0);
    };
    const clientOpen = async () => {
      const before = (await realm.socketEvents('voice:rooms:get')).length;
      await clientPage.goto(site.url);
      await clientPage.getByTestId('main-layout').waitFor();
      await waitFor(async () => (await realm.socketEvents('voice:rooms:get')).length > before, { timeout: 30_000, what: "Chromium client's realm socket" });
      await waitFor(() => clientPage.evaluate(new Function(OPEN_LOUNGE)), { timeout: 20_000, what: 'the lounge stage in Chromium' });
    };
    await clientOpen();

    if (only.includes('memory')) {
      const webPid = () => programPids().find((p) => { try { return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'); } catch { return false; } });
      // the web process's threads by name, to see which of the engine's pipelines outlive the call
      const threadNames = () => {
        const counts = {};
        for (const t of threadTimes(webPid()).values()) counts[t.name] = (counts[t.name] ?? 0) + 1;
        return counts;
      };
      /** One join and leave with a bare page talking: the summed PSS of `tree` before, 15 s in and 30 s after. */
      const memoryCycle = async (tree, join, leave, debug = false) => {
        await sleep(10_000);
        const maps = [];
        const threadsBefore = debug ? threadNames() : {};
        const at = () => {
          if (debug) maps.push(pssByMapping(webPid()));
          return pss(tree());
        };
        const before = at();
        const speaker = await bareJoin(talkers, null, bare, realmUrl, 'owner');
        await sleep(2000);
        await join().catch((error) => console.error(`(a join: ${error.message})`));
        await sleep(15_000);
        const joined = at();
        await leave();
        await bareLeave(speaker);
        await speaker.close();
        await sleep(30_000);
        const after = at();
        if (debug) {
          const keys = [...new Set(maps.flatMap((m) => Object.keys(m)))];
          const rows = keys.map((k) => [k, ...maps.map((m) => m[k] ?? 0)]).filter((r) => Math.abs(r[2] - r[1]) > 1 || Math.abs(r[3] - r[1]) > 1);
          console.error('web process PSS by mapping (MB), before / joined / after:');
          for (const r of rows.sort((x, y) => y[3] - y[1] - (x[3] - x[1]))) console.error(`  ${r[0]}: ${r.slice(1).map((v) => v.toFixed(1)).join(' / ')}`);
          const kept = Object.entries(threadNames())
            .map(([n, c]) => [n, c - (threadsBefore[n] ?? 0)])
            .filter(([, more]) => more > 0)
            .map(([n, more]) => (more > 1 ? `${n}×${more}` : n));
          console.error(`web process threads 30 s after leaving that were not there before: ${kept.join(', ') || 'none'}`);
        }
        return { before, joined, after };
      };
      // The first call of a fresh program also loads what the engine keeps for the rest of its life (its audio
      // output, stream sources and players, the device monitor; a browser's first call keeps as much): the budgets
      // are read on the calls after it, their median, and the first call's figures are shown beside them, with the
      // same client's in Chromium. VOICE_MEMORY_CYCLES=N: N calls of the program in all.
      const cycles = Math.max(2, Number(process.env.VOICE_MEMORY_CYCLES ?? 4));
      const program = [];
      for (let k = 0; k < cycles; k++) program.push(await memoryCycle(programPids, programJoin, programLeave, !!process.env.VOICE_DEBUG && k === 1));
      if (process.env.VOICE_DEBUG) console.error('audio contexts after leaving:', JSON.stringify(await app.exec(`return (window.__benchContexts ?? []).map((c) => [c.ctx.state, c.ctx.sampleRate, c.stack])`)));
      const chromiumTree = () => processTree(clientRef.root);
      const chromium = [];
      for (let k = 0; k < 2; k++) chromium.push(await memoryCycle(chromiumTree, clientJoin, () => clientPage.evaluate(LEAVE)));
      const parts = (m) => Object.entries(m.byName).map(([n, v]) => `${n} ${v.toFixed(0)}`).join(', ');
      const signed = (x) => `${x >= 0 ? '+' : ''}${x.toFixed(1)}`;
      const added = (c) => c.joined.total - c.before.total;
      const kept = (c) => c.after.total - c.before.total;
      const second = program[1];
      console.log('\nThe program\'s summed PSS (MB), its second call:');
      console.log('| when | PSS | by process |');
      console.log('|---|---|---|');
      console.log(`| before joining | ${second.before.total.toFixed(1)} | ${parts(second.before)} |`);
      console.log(`| in the channel (15 s) | ${second.joined.total.toFixed(1)} | ${parts(second.joined)} |`);
      console.log(`| 30 s after leaving | ${second.after.total.toFixed(1)} | ${parts(second.after)} |`);
      console.log('\nEach call, MB against the PSS just before it (joining; 30 s after leaving):');
      console.log('| client | first call | later calls |');
      console.log('|---|---|---|');
      const row = (list) => list.map((c) => `${signed(added(c))}; ${signed(kept(c))}`);
      for (const [name, list] of [['program', program], ['Chromium', chromium]]) {
        const [first, ...later] = row(list);
        console.log(`| ${name} | ${first} | ${later.join(' · ')} |`);
      }
      const later = program.slice(1);
      const joining = pct(later.map(added), 50);
      const leaving = pct(later.map(kept), 50);
      console.log(`calls after the first, median: joining adds ${joining.toFixed(1)} MB (budget 60): ${joining <= 60 ? 'within' : 'OVER'}; after leaving ${signed(leaving)} MB (budget: at most 10 above): ${leaving <= 10 ? 'within' : 'OVER'}`);
      console.log(`the first call: joining adds ${signed(added(program[0]))}, keeps ${signed(kept(program[0]))} MB (Chromium's ${signed(added(chromium[0]))}, ${signed(kept(chromium[0]))})`);
      const totals = (list) => list.map((c) => ({ before: c.before.total, joined: c.joined.total, after: c.after.total }));
      results.memory = { program: totals(program), chromium: totals(chromium) };
    }

    if (only.includes('join')) {
      const speaker = await bareJoin(talkers, null, bare, realmUrl, 'owner');
      await sleep(2000);
      const chromiumJoins = [];
      const programJoins = [];
      // a join that hears nothing within 20 s counts as 20 s (and is told)
      const missed = { chromium: 0, program: 0 };
      const timed = (join, who) => join().catch((error) => (missed[who]++, console.error(`(${who} join: ${error.message})`), 20_000));
      for (let i = 0; i < JOINS; i++) {
        chromiumJoins.push(await timed(clientJoin, 'chromium'));
        await clientPage.evaluate(LEAVE);
        await sleep(1000);
        programJoins.push(await timed(programJoin, 'program'));
        await programLeave();
        await sleep(1000);
      }
      if (missed.chromium || missed.program) console.log(`joins that heard nothing within 20 s: Chromium ${missed.chromium}, program ${missed.program}`);
      await bareLeave(speaker);
      await speaker.close();
      results.join = { chromium: chromiumJoins, program: programJoins };
      console.log(`\nJoin to the first sound of the room on the speakers (ms), ${JOINS} joins each, taking turns:`);
      console.log('| joiner | p50 | p90 | min | max |');
      console.log('|---|---|---|---|---|');
      for (const [name, list] of [['Chromium (client)', chromiumJoins], ['program', programJoins]]) {
        console.log(`| ${name} | ${f0(pct(list, 50))} | ${f0(pct(list, 90))} | ${f0(Math.min(...list))} | ${f0(Math.max(...list))} |`);
      }
      const budget = pct(chromiumJoins, 50) + 200;
      console.log(`program p50 ${f0(pct(programJoins, 50))} ms vs Chromium p50 + 200 ms = ${f0(budget)} ms: ${pct(programJoins, 50) <= budget ? 'within' : 'OVER'} budget`);
    }

    if (only.includes('cpu')) {
      // three talkers of their own; the program and the client make five
      const pages = [];
      for (const who of TALKERS.slice(0, 3)) pages.push(await bareJoin(talkers, null, bare, realmUrl, who));
      const measureCpu = async (pids) => {
        await sleep(5000);
        const list = pids();
        const a = cpuTimes(list);
        const threadsBefore = new Map(list.map((p) => [p, threadTimes(p)]));
        await sleep(CPU_MS);
        const b = cpuTimes(pids());
        const byName = {};
        const threads = {};
        let total = 0;
        for (const [pid, end] of b) {
          const ms = end.ms - (a.get(pid)?.ms ?? 0);
          total += ms;
          byName[end.name] = (byName[end.name] ?? 0) + ms;
          const before = threadsBefore.get(pid) ?? new Map();
          for (const [tid, t] of threadTimes(pid)) {
            const g = (threads[`${end.name}/${t.name}`] ??= { n: 0, ms: 0 });
            g.n++;
            g.ms += t.ms - (before.get(tid)?.ms ?? 0);
          }
        }
        return { total, byName, threads };
      };
      // the program talks too
      programMic.set(TALK);
      // in the channel whether or not its first sound is caught (a busy machine may take longer)
      await programJoin().catch((error) => console.error(`(the program's join: ${error.message})`));
      await clientJoin().catch((error) => console.error(`(Chromium's join: ${error.message})`));
      // both over the same window, so a change of the machine's pace lands on both sides of the ratio
      const [program, chromiumCpu] = await Promise.all([measureCpu(programPids), measureCpu(() => processTree(clientRef.root))]);
      await programLeave();
      await clientPage.evaluate(LEAVE);
      for (const p of pages) await bareLeave(p), await p.close();
      programMic.set(SILENT);
      const share = (m) => Object.entries(m.byName).filter(([, v]) => v >= 50).map(([n, v]) => `${n} ${((100 * v) / CPU_MS).toFixed(1)}`).join(', ');
      console.log(`\nCPU over ${CPU_MS / 1000} s in a channel of five talkers (% of one core):`);
      console.log('| client | total | by process |');
      console.log('|---|---|---|');
      console.log(`| Chromium (client) | ${((100 * chromiumCpu.total) / CPU_MS).toFixed(1)} | ${share(chromiumCpu)} |`);
      console.log(`| program | ${((100 * program.total) / CPU_MS).toFixed(1)} | ${share(program)} |`);
      // threads of one name counted together (the engine makes one per media element or pipeline)
      const busiest = (m, count = 8) =>
        Object.entries(m.threads).sort((x, y) => y[1].ms - x[1].ms).slice(0, count).map(([n, g]) => `${n}${g.n > 1 ? `×${g.n}` : ''} ${((100 * g.ms) / CPU_MS).toFixed(1)}`).join(', ');
      console.log(`busiest threads, Chromium: ${busiest(chromiumCpu)}`);
      console.log(`busiest threads, program: ${busiest(program)}`);
      if (process.env.VOICE_DEBUG) console.error(`all threads, program: ${busiest(program, 40)}`);
      const ratio = program.total / chromiumCpu.total;
      console.log(`program / Chromium = ${ratio.toFixed(2)} (budget 1.5): ${ratio <= 1.5 ? 'within' : 'OVER'}`);
      results.cpu = { program: program.total, chromium: chromiumCpu.total, ratio };
    }

    if (only.includes('m2e')) {
      await signIn(false);
      const during = async (run) => {
        const from = now() + 3000;
        await run();
        const to = now() - 200;
        return { from, to };
      };
      const measureRoad = (mouth, ear, { from, to }) => {
        const m = onsets(mouth.between(from, to));
        const e = onsets(ear.between(from, to));
        if (process.env.VOICE_DEBUG) {
          const peak = (r) => r.samples.reduce((x, v) => Math.max(x, Math.abs(v)), 0).toFixed(3);
          const dump = (name, r) => writeFileSync(join(tmpdir(), `voice-bench-${name}.f32`), Buffer.from(r.samples.buffer, r.samples.byteOffset, r.samples.byteLength));
          dump(`mouth-${Math.round(from)}`, mouth.between(from, to));
          dump(`ear-${Math.round(from)}`, ear.between(from, to));
          console.error(`mouth ${m.length} onsets, peak ${peak(mouth.between(from, to))}; ear ${e.length} onsets, peak ${peak(ear.between(from, to))}, ${ear.between(from, to).samples.length} samples`);
        }
        return delays(m, e);
      };
      const roads = {};
      // what the Chromium listener's jitter buffer held (its own statistics): mean delay and target over the road
      const buffers = {};
      const jitterBuffer = (page) =>
        page.evaluate(async () => {
          const out = [];
          for (const pc of window.__benchPcs ?? []) {
            for (const s of (await pc.getStats()).values()) {
              if (s.type === 'inbound-rtp' && s.kind === 'audio' && s.jitterBufferEmittedCount) {
                out.push({ delay: (1000 * s.jitterBufferDelay) / s.jitterBufferEmittedCount, target: (1000 * s.jitterBufferTargetDelay) / s.jitterBufferEmittedCount, jitter: 1000 * s.jitter });
              }
            }
          }
          return out[0] ?? null;
        });
      // Chromium → Chromium
      {
        const t = await bareJoin(mouthTalker, null, bare, realmUrl, 'owner');
        const l = await bareJoin(listener, null, bare, realmUrl, 'carol', { play: true });
        const span = await during(() => sleep(BURSTS_MS + 3000));
        roads['Chromium → Chromium'] = measureRoad(mouthRef, earsChromium, span);
        buffers['Chromium → Chromium'] = await jitterBuffer(l);
        await bareLeave(l), await l.close();
        // Chromium → program (the program's microphone is quiet)
        await programJoin().catch((error) => console.error(`(the program's join: ${error.message})`));
        const span2 = await during(() => sleep(BURSTS_MS + 3000));
        if (process.env.VOICE_DEBUG) console.error(JSON.stringify(await app.exec(`return [...document.querySelectorAll('audio')].map((a) => [a.dataset.vantoriaManagedAudio, a.dataset.volumeLayer, a.muted, a.volume, a.paused, !!a.srcObject, a.srcObject?.getAudioTracks().map((t) => t.readyState + t.enabled + t.muted)])`)));
        roads['Chromium → program'] = measureRoad(mouthRef, earsProgram, span2);
        await programLeave();
        await bareLeave(t), await t.close();
      }
      // program → Chromium
      {
        programMic.set(BURSTS);
        const l = await bareJoin(listener, null, bare, realmUrl, 'carol', { play: true });
        await sleep(1000);
        if (process.env.VOICE_DEBUG) {
          // The page's sockets to the service are the web process's own (__KEVRA_SOCKET__) where it offers them,
          // page WebSockets elsewhere: both are watched.
          await app.exec(`window.__sends = [];
            const C = window.AudioContext; window.__benchCtx = []; window.AudioContext = class extends C { constructor(o) { super(o); window.__benchCtx.push(this); } };
            window.__levels = [];
            const bytes = (d) => (d instanceof ArrayBuffer ? new Uint8Array(d) : ArrayBuffer.isView(d) ? new Uint8Array(d.buffer, d.byteOffset, d.byteLength) : null);
            // a 20 ms frame's loudness in four blocks of 5 ms, to find the bursts in it
            const levels = (b) => {
              const v = new Int16Array(b.slice(4).buffer);
              const l = [];
              for (let k = 0; k < 4; k++) {
                let e = 0;
                for (let i = k * 240; i < k * 240 + 240; i++) e += v[i] * v[i];
                l.push(Math.sqrt(e / 240) / 32768);
              }
              return l;
            };
            // what the page sends (kind 1)
            const sent = (d) => {
              const b = bytes(d);
              if (!b || b.byteLength !== 1924 || b[0] !== 1) return;
              const t = performance.now();
              window.__sends.push(t);
              window.__levels.push([performance.timeOrigin + t, levels(b)]);
            };
            // the microphone's frames as they reach the page from the media service (kind 7)
            window.__arrivals = [];
            const arrived = (d) => {
              const b = bytes(d);
              if (b && b.byteLength === 1924 && b[0] === 7) window.__arrivals.push([performance.timeOrigin + performance.now(), levels(b)]);
            };
            const api = window.__KEVRA_SOCKET__;
            if (api) {
              const send = api.send, open = api.open;
              api.send = function (id, d) { sent(d); return send.call(this, id, d); };
              api.open = function (url, protocol, onEvent) {
                return open.call(this, url, protocol, (type, data) => { if (type === 'message') arrived(data); return onEvent(type, data); });
              };
            }
            const send = WebSocket.prototype.send;
            WebSocket.prototype.send = function (d) { sent(d); return send.call(this, d); };
            const handler = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
            Object.defineProperty(WebSocket.prototype, 'onmessage', {
              configurable: true,
              get: handler.get,
              set(h) { handler.set.call(this, h && function (event) { arrived(event.data); return h.call(this, event); }); },
            });
            return true;`);
        }
        // the Chromium listener sends silence: nothing is heard, the join is all that counts
        await programPress();
        const span = await during(() => sleep(BURSTS_MS + 3000));
        if (process.env.VOICE_DEBUG) {
          const gaps = await app.exec(`const s = window.__sends.slice(-500); return s.slice(1).map((t, i) => t - s[i]);`);
          const hist = {};
          for (const g of gaps) hist[Math.round(g / 5) * 5] = (hist[Math.round(g / 5) * 5] ?? 0) + 1;
          console.error('frames sent', gaps.length + 1, 'gaps (ms, by 5):', JSON.stringify(hist));
          console.error('tap pace', JSON.stringify(await app.exec(`const s = window.__sends; const ctx = [...(window.__benchCtx ?? [])].map((c) => [c.sampleRate, c.state, c.currentTime, c.baseLatency, c.outputLatency]);
            return { frames: s.length, spanMs: s.at(-1) - s[0], msPerFrame: (s.at(-1) - s[0]) / (s.length - 1), ctx, now: performance.now() };`)));
        }
        if (process.env.VOICE_DEBUG) {
          // How old each burst was when the page handed it to the socket (a frame's last block ends as it is sent),
          // and when it reached the page from the service's recording.
          const offset = Date.now() - now();
          const blocks = [];
          for (const [at, l] of await app.exec(`return window.__levels`)) l.forEach((v, k) => blocks.push([at - offset - (3 - k) * 5 - 5, v]));
          const tap = levelOnsets(blocks, { hopMs: 5 });
          const series = delays(onsets(programMouthRef.between(span.from, span.to)), tap.filter((t) => t >= span.from && t <= span.to), 500);
          const sorted = [...series].sort((x, y) => x - y);
          console.error(`microphone → page socket: p50 ${sorted[Math.floor(sorted.length / 2)]?.toFixed(0)} ms; in order: ${series.map((x) => x.toFixed(0)).join(' ')}`);
          const arrived = [];
          for (const [at, l] of await app.exec(`return window.__arrivals ?? []`)) l.forEach((v, k) => arrived.push([at - offset - (3 - k) * 5 - 5, v]));
          if (arrived.length) {
            const came = levelOnsets(arrived, { hopMs: 5 });
            const inPage = delays(onsets(programMouthRef.between(span.from, span.to)), came.filter((t) => t >= span.from && t <= span.to), 500);
            const inOrder = [...inPage].sort((x, y) => x - y);
            console.error(`microphone → page (the service's recording): p50 ${inOrder[Math.floor(inOrder.length / 2)]?.toFixed(0)} ms; in order: ${inPage.map((x) => x.toFixed(0)).join(' ')}`);
          }
        }
        roads['program → Chromium'] = measureRoad(programMouthRef, earsChromium, span);
        buffers['program → Chromium'] = await jitterBuffer(l);
        await programLeave();
        await bareLeave(l), await l.close();
        programMic.set(SILENT);
      }
      console.log('\nMouth-to-ear (ms): 150 ms tone bursts every 700 ms, onsets on the microphone and on the listener\'s speakers:');
      console.log('| road | bursts heard | p50 | p90 | min |');
      console.log('|---|---|---|---|---|');
      for (const [name, list] of Object.entries(roads)) {
        console.log(`| ${name} | ${list.length} | ${f0(pct(list, 50))} | ${f0(pct(list, 90))} | ${list.length ? f0(Math.min(...list)) : '-'} |`);
      }
      if (process.env.VOICE_DEBUG) for (const [name, list] of Object.entries(roads)) console.error(`${name} in order: ${list.map(f0).join(' ')}`);
      for (const [name, b] of Object.entries(buffers)) {
        if (b) console.log(`Chromium's jitter buffer, ${name}: mean delay ${f0(b.delay)} ms, mean target ${f0(b.target)} ms, arrival jitter ${f0(b.jitter)} ms`);
      }
      const ref = pct(roads['Chromium → Chromium'], 50);
      for (const name of ['program → Chromium', 'Chromium → program']) {
        const v = pct(roads[name], 50);
        console.log(`${name} p50 ${f0(v)} ms vs Chromium → Chromium + 40 ms = ${f0(ref + 40)} ms: ${v <= ref + 40 ? 'within' : 'OVER'} budget`);
      }
      results.m2e = roads;
    }
  } catch (error) {
    if (process.env.VOICE_DEBUG && app) {
      const t = now();
      const peak = (r) => r.samples.reduce((x, v) => Math.max(x, Math.abs(v)), 0).toFixed(3);
      console.error('program speakers peak over the last 5 s', peak(debugEars.between(t - 5000, t)));
      console.error(JSON.stringify(await app.run(`const out = [];
        for (const pc of window.__benchPcs ?? []) {
          const stats = await pc.getStats();
          out.push([pc.connectionState, [...stats.values()].filter((s) => s.type === 'inbound-rtp' || s.type === 'outbound-rtp').map((s) => [s.type, s.kind, s.packetsReceived ?? s.packetsSent, s.bytesReceived ?? s.bytesSent])]);
        }
        return out;`)));
    }
    // what each client showed when it went wrong
    await browsers.at(-1)?.context.pages().at(-1)?.screenshot({ path: join(tmpdir(), 'voice-bench-chromium.png') }).catch(() => {});
    if (app) await app.request('GET', '/screenshot').then((b64) => writeFileSync(join(tmpdir(), 'voice-bench-program.png'), Buffer.from(b64, 'base64'))).catch(() => {});
    throw error;
  } finally {
    if (app) await app.close();
    for (const b of browsers) await b.close().catch(() => {});
    await new Promise((r) => site.server.close(r));
    await bare.close();
    await service.close();
    await audio.stop();
    home.cleanup();
  }
  if (process.env.VOICE_BENCH_JSON) console.log(JSON.stringify(results));
}

await main();
