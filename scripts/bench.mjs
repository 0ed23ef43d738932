// Benchmarks of the program against the floor of its own engine (a minimal
// WebKitGTK program), side by side in the same run. Reports medians and ratios.
//   node scripts/bench.mjs [--runs N]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const root = resolve(import.meta.dirname, '..');
const programs = {
  floor: join(root, 'build/tests/bench-floor/vantoria-bench-floor'),
  vantoria: join(root, 'build/vantoria-kevra'),
};
const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 5;
const probes = join(root, 'tests/bench/probes');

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

function pssMb(pid) {
  let kb = 0;
  for (const p of descendants(pid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch {}
  }
  return kb / 1024;
}

// Starts a program with a probe; answers the probe's lines (and the PSS after an idle).
async function runOnce(program, probe, { idleMs = 0, wantLines = 1, timeoutMs = 30000 } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'vantoria-bench-'));
  const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'),
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bench-bus', NO_AT_BRIDGE: '1',
    VANTORIA_BENCH_SCRIPT: join(probes, probe), BENCH_EXEC_MS: String(Date.now()),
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
  if (idleMs) {
    await sleep(idleMs);
    pss = pssMb(child.pid);
  }
  for (const p of descendants(child.pid).reverse()) try { process.kill(p, 'SIGKILL'); } catch {}
  rmSync(home, { recursive: true, force: true });
  if (lines.length < wantLines) throw new Error(`${program}: no probe answer`);
  return { lines, pss };
}

async function main() {
  const results = {};
  for (const [name, program] of Object.entries(programs)) {
    results[name] = { paint: [], pss: [], seq: [], inflight: [] };
    for (let i = 0; i < runs; i++) {
      const r = await runOnce(program, 'first-paint.js', { idleMs: 5000 });
      results[name].paint.push(Number(r.lines[0][1]));
      results[name].pss.push(r.pss);
    }
    for (let i = 0; i < Math.max(3, Math.ceil(runs / 2)); i++) {
      const r = await runOnce(program, 'round-trip.js');
      results[name].seq.push(Number(r.lines[0][3]));
      results[name].inflight.push(Number(r.lines[0][4]));
    }
  }
  const row = (label, key, unit, budget) => {
    const f = median(results.floor[key]);
    const v = median(results.vantoria[key]);
    const ratio = v / f;
    console.log(`${label.padEnd(34)} floor ${f.toFixed(key === 'seq' ? 3 : 1).padStart(8)} ${unit}   vantoria ${v.toFixed(key === 'seq' ? 3 : 1).padStart(8)} ${unit}   ratio ${ratio.toFixed(2)} (budget ${budget})${ratio > budget ? '  OVER BUDGET' : ''}`);
  };
  console.log(`medians of ${runs} starts (round trips: ${results.floor.seq.length} starts)`);
  row('cold start to first paint', 'paint', 'ms', 1.25);
  row('summed PSS after 5 s idle', 'pss', 'MB', 1.5);
  row('round trip, sequential (mean)', 'seq', 'ms', 1.3);
  row('round trip, 1,000 in flight', 'inflight', 'ms', 2);
}

await main();
