// Benchmarks of the program against the floors of its own engine, side by side
// in the same run; reports medians and ratios. The floors are one minimal
// WebKitGTK program (tests/bench-floor) showing either an empty page or a static
// copy of the program's sign-in page as it stands at its first paint (its markup
// without scripts, with the built client's stylesheet and images): the least any
// engine needs to paint that screen. Start times are broken down into document
// start, scripts done, first render and first paint.
// Then a busy channel inside the program: another member posts 10,000 messages
// at 100 a second into the open channel with a realm restart halfway (every
// message must be drawn once: a hard failure otherwise).
// The program paints on the CPU when the machine has no GPU render node
// (src/shell/gtk/run.cpp); the floors are started painting the same way, so
// every ratio compares programs that paint alike.
//   node scripts/bench.mjs [--runs N] [--no-signed-in] [--no-soak | --soak-only] [--soak-count N] [--soak-no-busy]
//                          [--start-only] [--compare PATH] [--program PATH] [--web-dist PATH]
//   --start-only: the start rounds alone (no round trips, signed-in memory or soak)
//   --compare PATH: another build of the program takes its turn in the start rounds ("compare")
// Looking into the soak's memory: --soak-trace prints the web process's memory
// every 5 s (standard error) and keeps its memory maps and thread names at idle,
// 5 s in, at the end and after leaving (soak-smaps-*.txt, soak-threads-*.txt in
// the temporary folder); VANTORIA_BENCH_STDERR=<file> keeps the program's
// standard error (with JSC_logGC=true: every collection of the JS heap).
import { spawn, execFileSync } from 'node:child_process';
import { appendFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const root = resolve(import.meta.dirname, '..');
const programs = {
  floor: join(root, 'build/tests/bench-floor/vantoria-bench-floor'),
  // --program PATH: another copy of the program (its web client is built in)
  vantoria: process.argv.includes('--program') ? resolve(process.argv[process.argv.indexOf('--program') + 1]) : join(root, 'build/vantoria-kevra'),
};
// The built client, whose files the sign-in floor serves beside its static page
// (--web-dist PATH: a copy of it, for a --program copy built from it).
const webDist = process.argv.includes('--web-dist') ? resolve(process.argv[process.argv.indexOf('--web-dist') + 1]) : join(root, 'web/dist');
const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 5;
const probes = join(root, 'tests/bench/probes');
// --no-signed-in: leave out the signed-in memory figure (it needs a loopback port
// for the test service).
const startOnly = process.argv.includes('--start-only');
const skipSignedIn = startOnly || process.argv.includes('--no-signed-in');
const compare = process.argv.includes('--compare') ? resolve(process.argv[process.argv.indexOf('--compare') + 1]) : null;

// The painting mode the program picks for itself (src/shell/gtk/run.cpp): on the
// CPU without a GPU render node, unless the caller set the engine's variable.
// The floors get the same, so program and floors paint alike.
const CPU_PAINT = 'WEBKIT_SKIA_ENABLE_CPU_RENDERING';
const hasRenderNode = (() => {
  try {
    return readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  } catch {
    return false;
  }
})();
// Without a render node the program also turns the engine's compositing off (src/shell/child_env.cpp).
const NO_COMPOSITING = 'WEBKIT_DISABLE_COMPOSITING_MODE';
const floorPaintEnv = process.env[CPU_PAINT] !== undefined || hasRenderNode ? {} : { [CPU_PAINT]: '1', ...(process.env[NO_COMPOSITING] === undefined ? { [NO_COMPOSITING]: '1' } : {}) };
const paintingMode = (process.env[CPU_PAINT] ?? floorPaintEnv[CPU_PAINT]) === '1' ? 'on the CPU' : 'through the GPU (or its GL stand-in)';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function descendants(pid) {
  const all = readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = new Map();
  for (const d of all) {
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [c, p] of parent) if (p === out[i]) out.push(c);
  return out;
}

// The summed PSS of a process and its descendants, in MB; `byProcess` gets each
// process's share by name (the program, its web and network processes).
function pssMb(pid, byProcess = null) {
  let kb = 0;
  for (const p of descendants(pid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (!m) continue;
      kb += Number(m[1]);
      if (byProcess) {
        const name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
        byProcess[name] = (byProcess[name] ?? 0) + Number(m[1]) / 1024;
      }
    } catch {}
  }
  return kb / 1024;
}

// Starts a program with a probe; answers the probe's lines (and the PSS after an idle).
async function runOnce(program, probe, { idleMs = 0, wantLines = 1, timeoutMs = 30000, env: extra = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'vantoria-bench-'));
  const execMs = Date.now();
  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'),
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bench-bus', NO_AT_BRIDGE: '1',
    VANTORIA_BENCH_SCRIPT: probe.includes('/') ? probe : join(probes, probe), BENCH_EXEC_MS: String(execMs), ...extra,
  };
  const child = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const lines = [];
  let buf = '';
  child.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i);
      buf = buf.slice(i + 1);
      if (line.startsWith('bench ')) lines.push(line.split(' '));
    }
  });
  const end = Date.now() + timeoutMs;
  while (lines.length < wantLines && Date.now() < end && child.exitCode === null) await sleep(20);
  let pss = null;
  const parts = {};
  if (idleMs) {
    await sleep(idleMs);
    pss = pssMb(child.pid, parts);
  }
  for (const p of descendants(child.pid).reverse()) try { process.kill(p, 'SIGKILL'); } catch {}
  rmSync(home, { recursive: true, force: true });
  if (lines.length < wantLines) throw new Error(`${program}: no probe answer`);
  return { lines, pss, parts, execMs };
}

// "bench <ms> first-paint <doc start> <scripts done> <first render> <first paint> <marks> [snapshot]",
// wall-clock times, read as milliseconds since exec.
function startTimes(r) {
  const [, , , ...fields] = r.lines[0];
  const [docStart, scriptsDone, render, paint] = fields.slice(0, 4).map((t) => Number(t) - r.execMs);
  const marks = {};
  if (fields[4] && fields[4] !== '-') {
    for (const pair of fields[4].split(',')) {
      const [name, t] = pair.split('=');
      marks[name] = Number(t) - r.execMs;
    }
  }
  return { docStart, scriptsDone, render, paint, marks, snapshot: fields[5] };
}

// A static copy of the program's sign-in page as it stands at its first paint:
// its markup without scripts, beside the built client's stylesheets and images.
async function signInCopy() {
  const dir = mkdtempSync(join(tmpdir(), 'vantoria-bench-copy-'));
  const probe = join(dir, 'snapshot.js');
  writeFileSync(probe, `globalThis.BENCH_SNAPSHOT = true;\n${readFileSync(join(probes, 'first-paint.js'), 'utf8')}`);
  const r = await runOnce(programs.vantoria, probe);
  const html = decodeURIComponent(startTimes(r).snapshot);
  // The copy is the page at kevra://localhost/, so its relative links resolve the same.
  writeFileSync(join(dir, 'index.html'), html);
  return { dir, page: join(dir, 'index.html') };
}

const STAGES = ['docStart', 'scriptsDone', 'render', 'paint'];

const MESSAGE_TEXTS = [
  'short one',
  'a longer message with **bold**, _italics_ and `code`, about the evening plans and who brings what',
  'https://example.test/some/page?x=1 look at this',
  'line one\nline two\nline three',
  'emoji :smile: and a mention of @bob in the middle of a sentence that runs on for a while',
];

// The summed PSS of the program signed in to a realm (a stored local session,
// put in place by the probe before the client starts) with a channel of 5,000
// messages open, after 5 s idle; the realm is the test service's.
async function signedInPss(service, program = programs.vantoria) {
  const realm = service.urls.realms[0];
  const control = async (path, body) => {
    const r = await fetch(`${realm}/__test/${path}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    if (!r.ok) throw new Error(`${path}: ${r.status}`);
    return r.json();
  };
  const { token } = await control('token', { username: 'owner' });
  const session = { token, serverUrl: realm, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };
  const dir = mkdtempSync(join(tmpdir(), 'vantoria-bench-session-'));
  const probe = join(dir, 'signed-in.js');
  writeFileSync(probe, `globalThis.BENCH_SESSION = ${JSON.stringify(JSON.stringify(session))};\n${readFileSync(join(probes, 'signed-in.js'), 'utf8')}`);
  try {
    const r = await runOnce(program, probe, { idleMs: 5000 });
    console.log(`signed in, channel open: ${r.pss.toFixed(1)} MB (${Object.entries(r.parts).map(([n, mb]) => `${n} ${mb.toFixed(1)}`).join(', ')})`);
    return r.pss;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function seededService() {
  const { startService } = await import('../tests/service/server.mjs');
  const service = await startService({ centralPort: 0, realmPorts: [0] });
  const realm = service.urls.realms[0];
  const control = async (path, body) => {
    const r = await fetch(`${realm}/__test/${path}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    if (!r.ok) throw new Error(`${path}: ${r.status}`);
  };
  await control('seed', { channels: [{ id: 'general', name: 'general', type: 'text', position: 0 }] });
  await control('messages', { channelId: 'general', count: 5000, step: 2, contents: MESSAGE_TEXTS });
  return service;
}

// The soak: the program signed in to the test service's realm with "general"
// open; the poster and the restart are driven from here, the list is watched
// in the page (tests/bench/probes/soak-page.js, through the probe the client
// has in a VANTORIA_BENCH_PROBE=ON build), memory from here.
async function soak(count) {
  const { soakReport } = await import('../tests/bench/soak-report.mjs');
  const { startService } = await import('../tests/service/server.mjs');
  const { ServiceClient } = await import('../tests/service/client.mjs');
  const service = await startService({ centralPort: 0, realmPorts: [0] });
  const realm = new ServiceClient(service.urls.realms[0]);
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'random', name: 'random', type: 'text', position: 1 },
    ],
  });
  await realm.messages({ channelId: 'general', count: 200, step: 2, contents: MESSAGE_TEXTS });
  await realm.messages({ channelId: 'random', count: 20, step: 2 });
  const token = await realm.token({ username: 'bob' });
  const session = { token, serverUrl: realm.url, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
  const dir = mkdtempSync(join(tmpdir(), 'vantoria-bench-soak-'));
  const probe = join(dir, 'soak.js');
  writeFileSync(probe, [
    `globalThis.BENCH_SESSION = ${JSON.stringify(JSON.stringify(session))};`,
    `globalThis.BENCH_REALM = ${JSON.stringify(realm.url)};`,
    // --soak-no-busy: without the loop that measures the busy time (it costs memory and time itself)
    `globalThis.BENCH_SOAK_BUSY = ${!process.argv.includes('--soak-no-busy')};`,
    readFileSync(join(probes, 'soak-page.js'), 'utf8'),
    readFileSync(join(probes, 'soak.js'), 'utf8'),
  ].join('\n'));
  const home = mkdtempSync(join(tmpdir(), 'vantoria-bench-'));
  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'),
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bench-bus', NO_AT_BRIDGE: '1', VANTORIA_BENCH_SCRIPT: probe, BENCH_EXEC_MS: String(Date.now()),
  };
  const child = spawn(programs.vantoria, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  // the program's own messages, shown when the page never answers
  let errors = '';
  const stderrFile = process.env.VANTORIA_BENCH_STDERR;
  child.stderr.on('data', (d) => {
    errors = (errors + d).slice(-4000);
    if (stderrFile) appendFileSync(stderrFile, d);
  });
  const waiting = new Map();
  const seen = new Map();
  let buf = '';
  child.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i);
      buf = buf.slice(i + 1);
      const m = /^bench \S+ (soak-\S+)(?: (.*))?$/.exec(line);
      if (!m) continue;
      seen.set(m[1], m[2] ?? '');
      waiting.get(m[1])?.(m[2] ?? '');
    }
  });
  const next = (name, timeoutMs) => new Promise((resolve, reject) => {
    if (seen.has(name)) return resolve(seen.get(name));
    const t = setTimeout(() => reject(new Error(`program: no ${name}`)), timeoutMs);
    waiting.set(name, (v) => {
      clearTimeout(t);
      resolve(v);
    });
  });
  let trace = null;
  try {
    await next('soak-ready', 60_000);
    await sleep(5000);
    // the web process's PSS by kind (anonymous, file, shared: the drawn frames go to the program through shared memory)
    const webKinds = () => {
      for (const p of descendants(child.pid)) {
        try {
          if (!readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
          const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
          return ['Anon', 'File', 'Shmem'].map((k) => `${k.toLowerCase()} ${(Number(new RegExp(`^Pss_${k}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0) / 1024).toFixed(0)}`).join(' / ');
        } catch {}
      }
      return '-';
    };
    const idle = pssMb(child.pid);
    const idleKinds = webKinds();
    // --soak-trace: the web process's memory every 5 s on standard error
    const t0 = Date.now();
    trace = process.argv.includes('--soak-trace') ? setInterval(() => console.error(`trace ${((Date.now() - t0) / 1000).toFixed(0)} s: ${webKinds()}`), 5000) : null;
    const dumpSmaps = (name) => {
      if (!trace) return;
      for (const p of descendants(child.pid)) {
        try {
          if (!readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
          writeFileSync(join(tmpdir(), `soak-smaps-${name}.txt`), readFileSync(`/proc/${p}/smaps`, 'utf8'));
          const threads = readdirSync(`/proc/${p}/task`).map((t) => readFileSync(`/proc/${p}/task/${t}/comm`, 'utf8').trim());
          writeFileSync(join(tmpdir(), `soak-threads-${name}.txt`), threads.join('\n'));
        } catch {}
      }
    };
    dumpSmaps('idle');
    const early = trace ? setTimeout(() => dumpSmaps('early'), 5000) : null;
    const joinsBefore = (await realm.socketEvents('channel:join')).length;
    await realm.startPoster({ channelId: 'general', count, perSecond: 100, username: 'owner', prefix: 'soak' });
    let down = null;
    const result = next('soak-result', count * 10 + 120_000);
    for (;;) {
      await sleep(100);
      const state = await realm.poster();
      if (!down && state.posted >= count / 2) {
        down = { from: Date.now(), to: Infinity };
        await realm.restart(1000);
      }
      if (down && down.to === Infinity && (await realm.socketEvents('channel:join')).length > joinsBefore) down.to = Date.now();
      // a short run can end before the socket is back: its down window closes with the reconnect
      if (!state.running && (!down || down.to !== Infinity || Date.now() - down.from > 60_000)) break;
    }
    const r = JSON.parse(await result);
    clearTimeout(early);
    const atEnd = pssMb(child.pid);
    dumpSmaps('end');
    const endKinds = webKinds();
    const joins = (await realm.socketEvents('channel:join')).length - joinsBefore;
    await next('soak-left', 10_000);
    await sleep(30_000);
    const parts = {};
    const left = pssMb(child.pid, parts);
    dumpSmaps('left');
    clearInterval(trace);
    const report = soakReport({ engine: 'the program', count, rate: 100, r, times: r.times, down, joins, memory: { idle, atEnd, left, parts } });
    for (const line of report.lines) console.log(line);
    console.log(`  web process PSS (anon / file / shmem, MB): idle ${idleKinds}; at the end ${endKinds}; after leaving ${webKinds()}`);
    if (report.failed) {
      console.error('FAILED: not every message of the soak was held by the list once, in order');
      process.exitCode = 1;
    }
  } catch (error) {
    console.error(`soak in the program: ${error.message}; last page events: ${[...seen.keys()].join(', ') || 'none'}; web process ${descendants(child.pid).some((p) => { try { return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'); } catch { return false; } }) ? 'alive' : 'gone'}`);
    if (errors) console.error(`the program's last messages:\n${errors}`);
    process.exitCode = 1;
  } finally {
    clearInterval(trace);
    for (const p of descendants(child.pid).reverse()) try { process.kill(p, 'SIGKILL'); } catch {}
    rmSync(home, { recursive: true, force: true });
    rmSync(dir, { recursive: true, force: true });
    await service.close();
  }
}

async function main() {
  if (process.argv.includes('--soak-only')) return soak(Number(process.argv[process.argv.indexOf('--soak-count') + 1]) || 10_000);
  const copy = await signInCopy();
  const starts = {
    floor: { program: programs.floor, idleMs: 5000, env: floorPaintEnv },
    'sign-in floor': {
      program: programs.floor, idleMs: 5000, env: { ...floorPaintEnv, VANTORIA_FLOOR_ROOT: webDist, VANTORIA_FLOOR_PAGE: copy.page },
    },
    vantoria: { program: programs.vantoria, idleMs: 5000 },
    ...(compare ? { compare: { program: compare, idleMs: 5000 } } : {}),
  };
  const results = {};
  for (const name of Object.keys(starts)) {
    results[name] = { pss: [], parts: {}, signedInPss: [], seq: [], inflight: [], marks: {} };
    for (const stage of STAGES) results[name][stage] = [];
  }
  // The three starts take turns, so a slower spell of the machine falls on all of them.
  for (let i = 0; i < runs; i++) {
    for (const [name, { program, idleMs = 0, env = {} }] of Object.entries(starts)) {
      // a start that never answers (a stalled window under a loaded machine) is tried once more
      const r = await runOnce(program, 'first-paint.js', { idleMs, env }).catch((e) => {
        console.error(`${name}: ${e.message}, starting again`);
        return runOnce(program, 'first-paint.js', { idleMs, env });
      });
      const t = startTimes(r);
      for (const stage of STAGES) results[name][stage].push(t[stage]);
      for (const [mark, ms] of Object.entries(t.marks)) (results[name].marks[mark] ??= []).push(ms);
      if (idleMs) {
        results[name].pss.push(r.pss);
        for (const [proc, mb] of Object.entries(r.parts)) (results[name].parts[proc] ??= []).push(mb);
      }
    }
  }
  rmSync(copy.dir, { recursive: true, force: true });
  for (const [name, program] of Object.entries(startOnly ? {} : programs)) {
    for (let i = 0; i < Math.max(3, Math.ceil(runs / 2)); i++) {
      const r = await runOnce(program, 'round-trip.js', { env: name === 'floor' ? floorPaintEnv : {} });
      results[name].seq.push(Number(r.lines[0][3]));
      results[name].inflight.push(Number(r.lines[0][4]));
    }
  }
  if (!skipSignedIn) {
    const service = await seededService();
    try {
      // Each signed-in figure has an empty floor measured just before it: the shared libraries' pages count
      // for less while other programs of the engine run on the machine, so both sides see the same machine.
      for (let i = 0; i < 3; i++) {
        results.floor.signedInPss.push((await runOnce(programs.floor, 'first-paint.js', { idleMs: 5000, env: floorPaintEnv })).pss);
        results.vantoria.signedInPss.push(await signedInPss(service));
        if (compare) results.compare.signedInPss.push(await signedInPss(service, compare));
      }
    } finally {
      await service.close();
    }
  }
  const row = (label, key, unit, budget, floor = 'floor', name = 'vantoria') => {
    const f = median(results[floor][key]);
    const v = median(results[name][key]);
    const ratio = v / f;
    console.log(`${label.padEnd(34)} ${floor} ${f.toFixed(key === 'seq' ? 3 : 1).padStart(8)} ${unit}   ${name} ${v.toFixed(key === 'seq' ? 3 : 1).padStart(8)} ${unit}   ratio ${ratio.toFixed(2)} (budget ${budget})${ratio > budget ? '  OVER BUDGET' : ''}`);
  };
  console.log(`floors paint ${paintingMode}${floorPaintEnv[CPU_PAINT] ? ` (${Object.keys(floorPaintEnv).map((k) => `${k}=1`).join(', ')}: no GPU render node, as the program decides)` : ''}`);
  console.log(`medians of ${runs} starts (round trips: ${results.floor.seq.length} starts), ms since exec:`);
  console.log(`${''.padEnd(16)}${['document start', 'scripts done', 'first render', 'first paint'].map((s) => s.padStart(15)).join('')}`);
  for (const name of Object.keys(starts)) {
    console.log(`${name.padEnd(16)}${STAGES.map((s) => median(results[name][s]).toFixed(0).padStart(15)).join('')}`);
  }
  for (const name of Object.keys(starts)) {
    const marks = Object.entries(results[name].marks).map(([m, v]) => `${m} ${median(v).toFixed(0)}`);
    if (marks.length) console.log(`  ${name}: ${marks.join(', ')}`);
  }
  row('cold start to first paint', 'paint', 'ms', '-');
  row('cold start to first paint', 'paint', 'ms', 1.25, 'sign-in floor');
  // each round's own ratio, so a slow spell shows as spread
  const perRound = (name) => results[name].paint.map((p, i) => p / results['sign-in floor'].paint[i]);
  console.log(`  per round, first paint / sign-in floor: ${perRound('vantoria').map((r) => r.toFixed(2)).join(' ')} (median ${median(perRound('vantoria')).toFixed(2)})`);
  if (compare) {
    row('cold start to first paint', 'paint', 'ms', 1.25, 'sign-in floor', 'compare');
    console.log(`  per round, compare: ${perRound('compare').map((r) => r.toFixed(2)).join(' ')} (median ${median(perRound('compare')).toFixed(2)})`);
  }
  row('summed PSS after 5 s idle', 'pss', 'MB', 1.5);
  row('summed PSS after 5 s idle', 'pss', 'MB', '-', 'sign-in floor');
  for (const name of Object.keys(starts)) {
    console.log(`  ${name}: ${Object.entries(results[name].parts).map(([p, v]) => `${p} ${median(v).toFixed(1)}`).join(', ')} MB`);
  }
  if (!skipSignedIn) row('PSS signed in, 5,000-message channel', 'signedInPss', 'MB', 1.5);
  if (!skipSignedIn && compare) row('PSS signed in, 5,000-message channel', 'signedInPss', 'MB', 1.5, 'floor', 'compare');
  if (startOnly) return;
  row('round trip, sequential (mean)', 'seq', 'ms', 1.3);
  row('round trip, 1,000 in flight', 'inflight', 'ms', 2);
  if (!process.argv.includes('--no-soak')) await soak(Number(process.argv[process.argv.indexOf('--soak-count') + 1]) || 10_000);
}

await main();
