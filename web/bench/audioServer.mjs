// What the voice benchmarks add to the tests' audio server (tests/desktop/audio.mjs):
// tone bursts played into a microphone, recordings anchored to this process's
// clock (so onsets on different devices compare in one time line), the onsets
// read back, and the CPU time and memory of a set of processes. Samples are
// 48 kHz mono floats throughout.
import { readdirSync, readFileSync } from 'node:fs';
import { RATE } from '../../tests/desktop/audio.mjs';

/** This process's clock (ms), the time line of every recording. */
export const now = () => Number(process.hrtime.bigint()) / 1e6;

/**
 * A device recorded without pause from the start, its last `keepMs` kept. Sample i of the recording was captured
 * at about `t0 + i / RATE * 1000` (ms on this process's clock): t0 is the earliest that fits every chunk's
 * arrival, so a late chunk never pushes the time line later.
 */
class Recorder {
  constructor(proc, keepMs = 60_000) {
    this.proc = proc;
    this.chunks = [];
    this.first = 0; // index of the first sample kept
    this.count = 0; // samples recorded in all
    this.t0 = Infinity;
    this.odd = null;
    const keep = (keepMs * RATE) / 1000;
    proc.stdout.on('data', (chunk) => {
      const at = now();
      if (this.odd) chunk = Buffer.concat([this.odd, chunk]);
      this.odd = chunk.length % 2 ? chunk.subarray(chunk.length - 1) : null;
      const n = Math.floor(chunk.length / 2);
      const samples = new Float32Array(n);
      for (let i = 0; i < n; i++) samples[i] = chunk.readInt16LE(2 * i) / 32768;
      this.chunks.push(samples);
      this.count += n;
      this.t0 = Math.min(this.t0, at - (this.count / RATE) * 1000);
      while (this.count - this.first - this.chunks[0].length > keep) this.first += this.chunks.shift().length;
    });
  }

  /** Samples recorded between two times of this process's clock (ms), and the time of the first. */
  between(from, to) {
    const all = new Float32Array(this.count - this.first);
    let k = 0;
    for (const c of this.chunks) all.set(c, k), (k += c.length);
    const a = Math.max(this.first, Math.round(((from - this.t0) * RATE) / 1000));
    const b = Math.min(this.count, Math.round(((to - this.t0) * RATE) / 1000));
    return { samples: all.subarray(a - this.first, Math.max(a, b) - this.first), start: this.t0 + (a / RATE) * 1000 };
  }

  /** The time of the first sample louder than `level` after `from` (ms on this process's clock), or null. */
  firstSound(from, level = 0.02) {
    const { samples, start } = this.between(from, now());
    const i = samples.findIndex((x) => Math.abs(x) > level);
    return i < 0 ? null : start + (i / RATE) * 1000;
  }
}

/** The times (ms) where a burst of sound starts: the level (5 ms windows) crosses a quarter of the loud level after 150 ms under it. */
export function onsets({ samples, start }, { hopMs = 2.5, windowMs = 5, quietMs = 150 } = {}) {
  const hop = Math.round((hopMs * RATE) / 1000);
  const win = Math.round((windowMs * RATE) / 1000);
  const levels = [];
  for (let i = 0; i + win <= samples.length; i += hop) {
    let s = 0;
    for (let k = i; k < i + win; k++) s += samples[k] * samples[k];
    levels.push([start + (i * 1000) / RATE, Math.sqrt(s / win)]);
  }
  return levelOnsets(levels, { hopMs, quietMs });
}

/** The same rule over levels already measured: `levels` are [time (ms), level] pairs `hopMs` apart. */
export function levelOnsets(levels, { hopMs, quietMs = 150 }) {
  const sorted = levels.map(([, level]) => level).sort((x, y) => x - y);
  const loud = sorted[Math.floor(sorted.length * 0.95)] ?? 0;
  if (loud < 0.005) return [];
  const threshold = loud / 4;
  const found = [];
  let quiet = 0;
  for (const [at, level] of levels) {
    if (level >= threshold) {
      if (quiet * hopMs >= quietMs) found.push(at);
      quiet = 0;
    } else quiet++;
  }
  return found;
}

/** Pairs each mouth onset with the first ear onset after it (within `maxMs`); answers the delays in ms. */
export function delays(mouth, ear, maxMs = 800) {
  const out = [];
  for (const m of mouth) {
    const e = ear.find((x) => x >= m - 5 && x - m <= maxMs);
    if (e !== undefined) out.push(e - m);
  }
  return out;
}

/** Starts recording `device` of `server` (a tests/desktop/audio.mjs server) from now on. */
export function record(server, device) {
  return new Recorder(server.helper('parec', device, [`--client-name=bench ${device}`]));
}

/** Records what a speakers object of tests/desktop/audio.mjs plays, from now on (its own recorder, read twice). */
export const recordSpeakers = (speakers) => new Recorder(speakers.recorder);

/** One period of a pattern: a burst of `burstMs` at `frequency` Hz (1 ms ramps) every `periodMs`, or silence. */
function period({ frequency = 1000, burstMs = 150, periodMs = 700, amplitude = 0.5 } = {}) {
  const samples = Buffer.alloc(Math.round((periodMs * RATE) / 1000) * 2);
  const n = Math.round((burstMs * RATE) / 1000);
  const ramp = Math.round(RATE / 1000);
  for (let i = 0; i < n && amplitude > 0; i++) {
    const edge = Math.min(1, i / ramp, (n - 1 - i) / ramp);
    samples.writeInt16LE(Math.round(32767 * amplitude * edge * Math.sin((2 * Math.PI * frequency * i) / RATE)), 2 * i);
  }
  return samples;
}

/**
 * Plays a pattern of tone bursts (see `period`) into the microphone `name` of `server` (made by its `addMicrophone`
 * without a tone) until the server stops, written ahead of the clock by at most 100 ms. `set(pattern)` changes it
 * from the next period (`{ amplitude: 0 }`: silence). `reference` records the microphone itself (what a program
 * records from it): the mouth's side of mouth-to-ear.
 */
export function playBursts(server, name, pattern = {}) {
  const player = server.helper('pacat', `${name}_feed`, [`--client-name=bench ${name}`]);
  player.stdin.on('error', () => {});
  let current = period(pattern);
  let ahead = 0;
  let last = now();
  const timer = setInterval(() => {
    const t = now();
    ahead -= t - last;
    last = t;
    while (ahead < 100) {
      player.stdin.write(current);
      ahead += (current.length / 2 / RATE) * 1000;
    }
  }, 20);
  player.once('exit', () => clearInterval(timer));
  return {
    set: (next) => (current = period(next)),
    reference: () => record(server, name),
  };
}

/** CPU time (ms, user + system) of each process in `pids`, by pid. */
export function cpuTimes(pids) {
  const tick = 1000 / 100;
  const out = new Map();
  for (const p of pids) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out.set(p, { name: readFileSync(`/proc/${p}/comm`, 'utf8').trim(), ms: (Number(f[11]) + Number(f[12])) * tick });
    } catch {}
  }
  return out;
}

/** CPU time (ms) of each thread of `pid`: thread id → { name, ms }. */
export function threadTimes(pid) {
  const out = new Map();
  try {
    for (const t of readdirSync(`/proc/${pid}/task`)) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${t}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        out.set(t, { name, ms: (Number(f[11]) + Number(f[12])) * 10 });
      } catch {}
    }
  } catch {}
  return out;
}

/** Summed PSS (MB) of `pids`, and by process name. */
/** PSS (MB) of `pid` by mapping: anonymous ones by size class, files by name (for finding what a step kept). */
export function pssByMapping(pid) {
  const out = {};
  let name = '';
  let size = 0;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      name = head[1] || 'anon';
      continue;
    }
    const s = /^Size:\s+(\d+) kB/.exec(line);
    if (s) size = Number(s[1]);
    const m = /^Pss:\s+(\d+) kB/.exec(line);
    if (!m) continue;
    const key = name === 'anon' ? `anon ${size >= 65536 ? '>=64M' : size >= 4096 ? '4-64M' : size >= 1024 ? '1-4M' : '<1M'}` : name.replace(/^.*\//, '');
    out[key] = (out[key] ?? 0) + Number(m[1]) / 1024;
  }
  return out;
}

export function pss(pids) {
  let total = 0;
  const byName = {};
  for (const p of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (!m) continue;
      const mb = Number(m[1]) / 1024;
      total += mb;
      const name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      byName[name] = (byName[name] ?? 0) + mb;
    } catch {}
  }
  return { total, byName };
}
