// A real audio server for the desktop tests: speakers whose sound is recorded and
// measured, and a microphone that plays a steady tone, both on a PulseAudio server
// private to the test run (a unix socket only, no network).
//
// The desktop layer starts one server for all its tests (run as
// `node tests/desktop/audio.mjs run -- <command ...>` inside the layer's network
// namespace) and hands it on in PULSE_SERVER; a test run on its own starts its own.
//
// Samples are 48 kHz mono floats in -1..1 throughout.
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const RATE = 48000;
const RAW = ['--raw', '--format=s16le', `--rate=${RATE}`, '--channels=1'];
// The output a server starts with, its default sink until speakers come: without it a microphone's feed sink could
// become the default output and the program would play into its own microphone.
const IDLE_OUTPUT = 'idle_output';

/** The amplitude of one frequency in `samples` (a Goertzel filter over a Hann window): a sine of amplitude A reads A. */
export function goertzel(samples, frequency, rate = RATE) {
  const n = samples.length;
  if (n === 0) return 0;
  const coeff = 2 * Math.cos((2 * Math.PI * frequency) / rate);
  let s1 = 0;
  let s2 = 0;
  let windowSum = 0;
  for (let i = 0; i < n; i++) {
    const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1 || 1));
    windowSum += w;
    const s0 = samples[i] * w + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return (2 * Math.sqrt(Math.max(power, 0))) / windowSum;
}

/**
 * Loudness and pitch of `samples`: `rms`, `peak`, `levels` (candidate frequency -> amplitude) and `loudest` (the
 * candidate with the highest amplitude; null without candidates or in digital silence).
 */
export function measure(samples, frequencies = []) {
  let sum = 0;
  let peak = 0;
  for (const x of samples) {
    sum += x * x;
    peak = Math.max(peak, Math.abs(x));
  }
  const rms = samples.length ? Math.sqrt(sum / samples.length) : 0;
  const levels = {};
  let loudest = null;
  for (const f of frequencies) {
    levels[f] = goertzel(samples, f);
    if (levels[f] > 0 && (loudest === null || levels[f] > levels[loudest])) loudest = f;
  }
  return { rms, peak, levels, loudest };
}

/** `root` and every process below it (from /proc). */
export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // the command name may hold spaces and parentheses: the parent id follows the last ")"
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // the process ended while the list was read
    }
  }
  const tree = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

/** Options for playwright-core's `chromium.launch` so that the browser is heard on, and records from, `server`. */
export function chromiumAudioOptions(server) {
  return { env: { ...process.env, ...server.env }, ignoreDefaultArgs: ['--mute-audio'] };
}

/** Spawns a process that is killed when this one ends, however it ends (a test timed out, a crash). */
function spawnTied(command, args, options) {
  return spawn('setpriv', ['--pdeathsig', 'KILL', '--', command, ...args], options);
}

function ended(proc) {
  return new Promise((resolve) => (proc.exitCode !== null || proc.signalCode !== null ? resolve() : proc.once('exit', resolve)));
}

async function stopProcess(proc) {
  if (!proc) return;
  proc.kill('SIGTERM');
  const hard = setTimeout(() => proc.kill('SIGKILL'), 3000);
  await ended(proc);
  clearTimeout(hard);
}

/**
 * Speakers: a null sink, recorded without pause from its monitor. An idle null sink renders in blocks of up to
 * two seconds, so the recorder runs from the start (at 20 ms) and `record` takes what comes after the call.
 */
class Speakers {
  constructor(server, name, module, recorder) {
    this.server = server;
    this.sink = name;
    this.monitor = `${name}.monitor`;
    this.module = module;
    this.recorder = recorder;
    this.waiting = [];
    this.odd = null;
    recorder.stdout.on('data', (chunk) => this.#take(chunk));
  }

  #take(chunk) {
    if (this.odd) {
      chunk = Buffer.concat([this.odd, chunk]);
      this.odd = null;
    }
    if (chunk.length % 2) {
      this.odd = chunk.subarray(chunk.length - 1);
      chunk = chunk.subarray(0, chunk.length - 1);
    }
    const count = chunk.length / 2;
    for (const w of this.waiting) {
      const n = Math.min(count, w.samples.length - w.filled);
      for (let i = 0; i < n; i++) w.samples[w.filled + i] = chunk.readInt16LE(2 * i) / 32768;
      w.filled += n;
      if (w.filled === w.samples.length) w.done(w.samples);
    }
    this.waiting = this.waiting.filter((w) => w.filled < w.samples.length);
  }

  /** The next `ms` milliseconds played on the speakers, as samples. */
  record(ms) {
    const samples = new Float32Array(Math.round((ms * RATE) / 1000));
    if (samples.length === 0) return Promise.resolve(samples);
    return new Promise((resolve, reject) => {
      const w = { samples, filled: 0, done: (s) => (clearTimeout(timer), resolve(s)) };
      const timer = setTimeout(() => {
        this.waiting = this.waiting.filter((x) => x !== w);
        reject(new Error(`the speakers' recorder gave ${w.filled} of ${samples.length} samples`));
      }, ms + 5000);
      this.waiting.push(w);
    });
  }

  /** Records `ms` milliseconds and measures them (see `measure`). */
  async measure(ms, frequencies = []) {
    return measure(await this.record(ms), frequencies);
  }

  /**
   * The steady amplitude of `frequency` over `ms` milliseconds: the upper quartile of its level in 100 ms windows, so
   * that a dropout on a busy machine does not read as a quieter tone.
   */
  async steadyLevel(ms, frequency) {
    const samples = await this.record(ms);
    const size = RATE / 10;
    const levels = [];
    for (let at = 0; at + size <= samples.length; at += size) levels.push(goertzel(samples.subarray(at, at + size), frequency));
    levels.sort((a, b) => a - b);
    return levels.length ? levels[Math.floor(levels.length * 0.75)] : 0;
  }

  async remove() {
    await stopProcess(this.recorder);
    if ((await this.server.pactl('get-default-sink')) === this.sink) await this.server.setDefault('sink', IDLE_OUTPUT).catch(() => {});
    await this.server.unload(this.module);
  }
}

/** A microphone: a null sink fed with a tone, offered as a source of its own (a monitor is no microphone). */
class Microphone {
  constructor(server, name, modules) {
    this.server = server;
    this.source = name;
    this.sink = `${name}_feed`;
    this.modules = modules;
    this.feed = null;
    this.frequency = null;
    this.amplitude = 0;
  }

  /** Plays a steady sine of `frequency` Hz at `amplitude` (of full scale) into the microphone, replacing any other. */
  async setTone(frequency, amplitude = 0.5) {
    await this.silence();
    // raw 16-bit mono at the server's rate, for a day (it ends with its player)
    const output = ['-t', 'raw', '-r', String(RATE), '-c', '1', '-b', '16', '-e', 'signed-integer', '-'];
    const tone = spawnTied('sox', ['-n', ...output, 'synth', '24:00:00', 'sine', String(frequency), 'vol', String(amplitude)], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const player = this.server.helper('pacat', this.sink, ['--client-name=test microphone']);
    tone.stdout.pipe(player.stdin);
    // a player that ends (its server went) takes its tone along
    player.once('exit', () => tone.kill('SIGKILL'));
    // the tone ends with its player: writing into a closed pipe is expected then
    player.stdin.on('error', () => {});
    tone.stdout.on('error', () => {});
    this.feed = { tone, player };
    this.frequency = frequency;
    this.amplitude = amplitude;
  }

  /** Stops the tone: the microphone records silence. */
  async silence() {
    if (!this.feed) return;
    const { tone, player } = this.feed;
    this.feed = null;
    this.frequency = null;
    this.amplitude = 0;
    await Promise.all([stopProcess(player), stopProcess(tone)]);
  }

  async remove() {
    await this.silence();
    for (const m of [...this.modules].reverse()) await this.server.unload(m);
  }
}

/** A PulseAudio server reached at `address` (`unix:<socket>`). */
class AudioServer {
  constructor(address, daemon = null, dir = null) {
    this.address = address;
    this.env = { PULSE_SERVER: address };
    this.daemon = daemon;
    this.dir = dir;
    this.owned = [];
    // this handle's own recorders and players: { proc, kind, device }
    this.helpers = [];
  }

  /** Runs pactl against this server; answers its output (parsed when `--format=json` is among the arguments). */
  async pactl(...args) {
    const { stdout } = await run('pactl', args, { env: { ...process.env, ...this.env } });
    return args.includes('--format=json') ? JSON.parse(stdout || 'null') : stdout.trim();
  }

  async #load(...args) {
    const index = Number(await this.pactl('load-module', ...args));
    this.owned.push(index);
    return index;
  }

  /**
   * Sets the default sink or source. The server moves the streams of the old default to the new one, the
   * helpers' own recorders and players among them: those go back to their devices.
   */
  async setDefault(kind, name) {
    await this.pactl(kind === 'sink' ? 'set-default-sink' : 'set-default-source', name);
    const mine = this.helpers.filter((h) => h.proc.exitCode === null && h.proc.signalCode === null);
    if (!mine.length) return;
    const [outputs, inputs] = await Promise.all([this.recordingStreams(mine.map((h) => h.proc.pid)), this.playbackStreams(mine.map((h) => h.proc.pid))]);
    for (const h of mine) {
      const stream = (h.kind === 'source-output' ? outputs : inputs).find((x) => x.pid === h.proc.pid);
      if (stream && stream.device !== h.device) await this.pactl(`move-${h.kind}`, String(stream.index), h.device);
    }
  }

  /** Starts a pacat or parec of this handle on `device`, kept there when defaults change. */
  helper(command, device, args) {
    const proc = spawnTied(command, ['-d', device, ...RAW, '--latency-msec=20', ...args], {
      env: { ...process.env, ...this.env },
      stdio: [command === 'pacat' ? 'pipe' : 'ignore', command === 'parec' ? 'pipe' : 'ignore', 'ignore'],
    });
    this.helpers.push({ proc, kind: command === 'parec' ? 'source-output' : 'sink-input', device });
    proc.once('exit', () => (this.helpers = this.helpers.filter((h) => h.proc !== proc)));
    return proc;
  }

  async unload(index) {
    this.owned = this.owned.filter((m) => m !== index);
    await this.pactl('unload-module', String(index)).catch(() => {});
  }

  /** A null sink named `name` as speakers (the default sink unless `setDefault` is false), recording from the start. */
  async addSpeakers({ name = 'speakers', description = 'Test speakers', setDefault = true } = {}) {
    const module = await this.#load('module-null-sink', `sink_name=${name}`, `rate=${RATE}`, 'channels=2', `sink_properties='device.description="${description}"'`);
    if (setDefault) await this.setDefault('sink', name);
    const recorder = this.helper('parec', `${name}.monitor`, ['--client-name=test speakers']);
    const speakers = new Speakers(this, name, module, recorder);
    // the first samples come once the sink has left its idle block
    await speakers.record(10);
    return speakers;
  }

  /** A microphone source named `name` (the default source unless `setDefault` is false), playing `frequency` Hz. */
  async addMicrophone({ name = 'microphone', description = 'Test microphone', frequency = 440, amplitude = 0.5, setDefault = true } = {}) {
    const sink = await this.#load('module-null-sink', `sink_name=${name}_feed`, `rate=${RATE}`, 'channels=1', `sink_properties='device.description="${description} feed"'`);
    const source = await this.#load(
      'module-remap-source',
      `master=${name}_feed.monitor`,
      `source_name=${name}`,
      `source_properties='device.description="${description}"'`,
    );
    if (setDefault) await this.setDefault('source', name);
    const mic = new Microphone(this, name, [sink, source]);
    if (frequency) await mic.setTone(frequency, amplitude);
    return mic;
  }

  async #streams(kind, device, pids) {
    const [streams, devices] = await Promise.all([this.pactl('--format=json', 'list', kind), this.pactl('--format=json', 'list', device)]);
    const names = new Map(devices.map((d) => [d.index, d.name]));
    const wanted = new Set(pids.map(Number));
    return streams
      .map((s) => ({
        index: s.index,
        device: names.get(s.sink ?? s.source) ?? null,
        pid: Number(s.properties?.['application.process.id']),
        binary: s.properties?.['application.process.binary'] ?? null,
        name: s.properties?.['media.name'] ?? null,
        corked: s.corked,
      }))
      .filter((s) => wanted.has(s.pid));
  }

  /** The streams recording from this server whose process is one of `pids`: [{ index, device, pid, binary, name, corked }]. */
  recordingStreams(pids) {
    return this.#streams('source-outputs', 'sources', pids);
  }

  /** The streams playing to this server whose process is one of `pids` (same shape as `recordingStreams`). */
  playbackStreams(pids) {
    return this.#streams('sink-inputs', 'sinks', pids);
  }

  /** Unloads what this handle loaded; ends the daemon if this handle started it. */
  async stop() {
    await Promise.all(this.helpers.map((h) => stopProcess(h.proc)));
    // the next test on this server starts from the idle output, not from whatever sink is left
    if (this.owned.length) await this.pactl('set-default-sink', IDLE_OUTPUT).catch(() => {});
    for (const m of [...this.owned].reverse()) await this.unload(m);
    if (this.daemon) {
      await stopProcess(this.daemon);
      rmSync(this.dir, { recursive: true, force: true });
    }
  }
}

/**
 * Starts a private server (a user-mode daemon, no default script, its own unix socket with anonymous access, an
 * idle output as its default sink). Answers the server once it takes clients.
 */
export async function startAudioServer() {
  const dir = mkdtempSync(join(tmpdir(), 'vantoria-audio-'));
  const socket = join(dir, 'native');
  const daemon = spawnTied(
    'pulseaudio',
    ['-n', '--daemonize=no', '--system=false', '--exit-idle-time=-1', '--use-pid-file=false', '--log-target=stderr', '--log-level=error',
      '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`, '-L', `module-null-sink sink_name=${IDLE_OUTPUT} sink_properties='device.description="Idle output"'`],
    // the daemon keeps its state in the run's own folder, never the user's
    { env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: join(dir, 'config') }, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let log = '';
  daemon.stderr.on('data', (d) => (log += d));
  const server = new AudioServer(`unix:${socket}`, daemon, dir);
  const end = Date.now() + 10_000;
  for (;;) {
    if (daemon.exitCode !== null) throw new Error(`the audio server ended (${daemon.exitCode}): ${log}`);
    if (existsSync(socket) && (await server.pactl('set-default-sink', IDLE_OUTPUT).then(() => true, () => false))) return server;
    if (Date.now() > end) {
      await stopProcess(daemon);
      throw new Error(`the audio server did not take clients: ${log}`);
    }
    await sleep(50);
  }
}

/** The server at `address` (by default the one the desktop layer started), or null when there is none. */
export function attachAudioServer(address = process.env.PULSE_SERVER) {
  return address ? new AudioServer(address) : null;
}

/**
 * The audio server for one test: the layer's, else one of its own (PULSE_SERVER then points at it until the test
 * ends, so that what the test launches reaches it). What the test adds to it goes when the test ends.
 */
export async function useAudioServer(t) {
  const attached = attachAudioServer();
  if (attached && (await attached.pactl('info').then(() => true, () => false))) {
    t.after(() => attached.stop());
    return attached;
  }
  const own = await startAudioServer();
  const before = process.env.PULSE_SERVER;
  process.env.PULSE_SERVER = own.address;
  t.after(async () => {
    if (before === undefined) delete process.env.PULSE_SERVER;
    else process.env.PULSE_SERVER = before;
    await own.stop();
  });
  return own;
}

/** Whether this process sees loopback alone (a private network namespace). */
function loopbackOnly() {
  return Object.keys(networkInterfaces()).every((n) => n === 'lo');
}

/**
 * `node tests/desktop/audio.mjs run -- <command ...>`: runs the command beside a private audio server (PULSE_SERVER
 * set) and answers its exit status. It runs only in a network namespace with loopback alone, so that the fixed
 * loopback ports of the tests meet nothing else on the machine.
 */
async function main(argv) {
  const split = argv.indexOf('--');
  if (argv[0] !== 'run' || split < 0 || split === argv.length - 1) {
    console.error('usage: node tests/desktop/audio.mjs run -- <command> [arguments ...]');
    return 2;
  }
  if (!loopbackOnly()) {
    console.error(
      `the desktop layer runs only in a private network namespace with loopback alone (found ${Object.keys(networkInterfaces()).join(', ')}): ` +
        `unshare -n bash -c 'ip link set lo up && node tests/desktop/audio.mjs run -- ...'`,
    );
    return 2;
  }
  const server = await startAudioServer();
  const [command, ...args] = argv.slice(split + 1);
  const child = spawn(command, args, { stdio: 'inherit', env: { ...process.env, ...server.env } });
  const forward = (signal) => child.kill(signal);
  process.on('SIGINT', forward);
  process.on('SIGTERM', forward);
  await ended(child);
  await server.stop();
  return child.exitCode ?? 1;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) process.exitCode = await main(process.argv.slice(2));
