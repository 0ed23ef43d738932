// The desktop shell's native side as the browser tests see it: every command
// of the dispatcher with the argument reading and the replies of the real
// commands, and a log of every call. The commands, their arguments and their
// fixed replies come from the table shared with the native units and the page
// API test (tests/fixtures/page_commands.json); the commands with state or
// logic are written out below. It lives in the test process, so its state (the
// desktop settings, the overlay, ...) survives page reloads just as the
// shell's does.
import { readFileSync } from 'node:fs';

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface NativeEvent {
  event: string;
  payload: Json;
}

/** What the page's promise gets: a value (after the events are delivered), or a rejection text. */
export type NativeAnswer = { value: Json; events?: NativeEvent[] } | { reject: string };

export interface NativeCall {
  command: string;
  args: Json;
}

type ArgKind = 'boolean' | 'text' | 'any' | 'port';
type Args = Record<string, Json>;

interface NativeState {
  minimizeToTray: boolean;
  openLinksInApp: boolean;
  updateChannel: string;
  screenShareVideoEncoding: Json;
  gameActivityEnabled: boolean;
  /** what the game detector reports: null on this platform (unsupported), else whether a game runs and which */
  gameDetector: { activity: Json } | null;
  openOnStartup: boolean;
  overlay: { running: boolean; port: number | null; state: Json };
  fullscreen: boolean;
  voiceDebugConsole: boolean;
  opened: string[];
}

interface Command {
  args: Array<[string, ArgKind]>;
  run: (a: Args, s: NativeState) => Json | Emitting;
}

/** One entry of the shared table (members without a command are the page's own). */
interface FixtureMember {
  member: string;
  command?: string;
  args?: Record<string, ArgKind>;
  reply?: Json;
}

const FIXTURE = JSON.parse(
  readFileSync(new URL('../../tests/fixtures/page_commands.json', import.meta.url), 'utf8'),
) as {
  notFound: string;
  members: FixtureMember[];
  programCommands: Array<Omit<FixtureMember, 'member'>>;
};

/** A reply that the shell sends after emitting events to the page. */
class Emitting {
  readonly value: Json;
  readonly events: NativeEvent[];
  constructor(value: Json, events: NativeEvent[]) {
    this.value = value;
    this.events = events;
  }
}

function whipSupport(): Json {
  const features = Object.fromEntries(
    ['whipMuxer', 'ddagrab', 'gfxcapture', 'dshowInput', 'h264Nvenc', 'libopus', 'whipDtlsBackend'].map((k) => [k, false]),
  );
  return {
    ok: false,
    platform: 'linux',
    reason: 'native WHIP publishing is Windows-only',
    features,
    tlsBackends: { gnutls: false, openssl: false, schannel: false },
    checkedAt: Date.now(),
  };
}

function normalizeVideoEncoding(v: Json): { hardwareEncoding: boolean; encoderBackend: string } {
  const o = v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {};
  return {
    hardwareEncoding: typeof o.hardwareEncoding === 'boolean' ? o.hardwareEncoding : false,
    encoderBackend: ['auto', 'd3d11', 'vulkan'].includes(o.encoderBackend as string) ? (o.encoderBackend as string) : 'auto',
  };
}

function videoEncodingAnswer(v: Json): Json {
  const n = normalizeVideoEncoding(v);
  return { ...n, applied: n, diagnostics: null, requiresRestart: false };
}

function gameActivity(s: NativeState): Json {
  if (!s.gameDetector) return { supported: false, enabled: false, status: 'unsupported', activity: null, lastError: null, updatedAt: Date.now() };
  const { activity } = s.gameDetector;
  return { supported: true, enabled: s.gameActivityEnabled, status: activity === null ? 'idle' : 'active', activity, lastError: null, updatedAt: Date.now() };
}

const event = (name: string, payload: Json, value: Json) => new Emitting(value, [{ event: name, payload }]);

/** The commands whose answer is not a fixed reply of the table: state, events, logic. */
const RUN: Record<string, Command['run']> = {
  quit_app: () => ({ ok: true }),
  app_relaunch: () => ({ ok: true }),
  get_app_version: () => ({ version: '1.8.1' }),
  open_external_url: ({ url }, s): Json => {
    // A byte test on the prefix; nothing is parsed or trimmed.
    if (!(url as string).startsWith('http://') && !(url as string).startsWith('https://')) return { ok: false, reason: 'invalid_url' };
    s.opened.push(url as string);
    return { ok: true };
  },
  set_window_fullscreen: ({ fullscreen }, s) => {
    s.fullscreen = fullscreen as boolean;
    return event('window-fullscreen-changed', fullscreen, null);
  },
  get_window_fullscreen: (_, s) => s.fullscreen,
  get_minimize_to_tray: (_, s) => ({ supported: true, enabled: s.minimizeToTray }),
  set_minimize_to_tray: ({ enabled }, s) => {
    s.minimizeToTray = enabled as boolean;
    return { ok: true, supported: true, enabled };
  },
  get_open_links_in_app: (_, s) => ({ enabled: s.openLinksInApp }),
  set_open_links_in_app: ({ enabled }, s) => {
    s.openLinksInApp = enabled as boolean;
    return { ok: true, enabled };
  },
  get_update_channel: (_, s) => ({ channel: s.updateChannel }),
  set_update_channel: ({ channel }, s) => {
    s.updateChannel = channel as string;
    return { ok: true, channel };
  },
  get_screen_share_video_encoding: (_, s) => videoEncodingAnswer(s.screenShareVideoEncoding),
  set_screen_share_video_encoding: ({ config }, s) => {
    s.screenShareVideoEncoding = normalizeVideoEncoding(config);
    return { ok: true, ...(videoEncodingAnswer(s.screenShareVideoEncoding) as object) };
  },
  get_open_on_startup: (_, s) => ({ supported: true, enabled: s.openOnStartup }),
  set_open_on_startup: ({ enabled }, s) => {
    s.openOnStartup = enabled as boolean;
    return { ok: true, supported: true, enabled };
  },
  open_passkey_window: ({ url }, s): Json => {
    let parsed: URL;
    try {
      parsed = new URL(url as string);
    } catch {
      return { ok: false, reason: 'invalid_url' };
    }
    if (parsed.protocol !== 'https:') return { ok: false, reason: 'invalid_url', message: 'Passkey window requires https.' };
    s.opened.push(url as string);
    return { ok: true, backend: 'system-browser' };
  },
  fix_screenshare_firewall_rule: () => {
    const message = 'The Kevra firewall repair command is not ported yet.';
    return event('screenshare-firewall-rule-status', { at: Date.now(), level: 'error', message }, { ok: false, reason: 'kevra-spike-stub', message });
  },
  native_whip_publisher_support: () => whipSupport(),
  native_whip_publisher_start: () => ({
    ok: false,
    reason: 'unsupported',
    message: 'Native WHIP publishing is Windows-only.',
    support: whipSupport(),
  }),
  get_debug_log_paths: () => {
    const dir = '/tmp/vantoria-e2e/app.vantoria.desktop/logs';
    return { voiceDebug: `${dir}/voice-debug.log`, clientDebug: `${dir}/client-debug.log`, logsDir: dir, crashDumps: null };
  },
  set_voice_debug_console_enabled: ({ enabled }, s) => {
    s.voiceDebugConsole = enabled as boolean;
    return { ok: true, enabled };
  },
  get_app_metrics: () => ({ at: Date.now(), count: 0, totalMB: 0, rows: [] }),
  obs_overlay_set_enabled: ({ enabled, port }, s) => {
    // A running server keeps its port until it is switched off.
    if (!enabled) s.overlay.running = false;
    else if (!s.overlay.running) s.overlay = { ...s.overlay, running: true, port: (port as number | null) ?? 3620 };
    return null;
  },
  obs_overlay_update_state: ({ overlayState }, s) => {
    s.overlay.state = overlayState;
    return null;
  },
  get_game_activity_state: (_, s) => gameActivity(s),
  set_game_activity_enabled: ({ enabled }, s) => {
    s.gameActivityEnabled = enabled as boolean;
    return gameActivity(s);
  },
  invalidate_game_activity_catalog: (_, s) => ({ ok: true, state: gameActivity(s) }),
  embed_login_open: ({ platform }): Json =>
    platform === 'x' || platform === 'youtube'
      ? { ok: true }
      : { ok: false, reason: 'unknown_platform', message: `Unknown platform: ${platform}` },
  theater_youtube_cookie_open: () => ({ ok: true }),
};

/** The dispatcher's 52 commands, by name, in its order: the shared table's (page API members, then the
 * commands the program's own page modules call). */
const COMMANDS: Record<string, Command> = Object.fromEntries(
  [...FIXTURE.members, ...FIXTURE.programCommands.map((c) => ({ ...c, member: '' }))]
    .filter((m): m is FixtureMember & { command: string } => m.command !== undefined)
    .map((m) => {
      const { reply } = m;
      const run = RUN[m.command] ?? (reply !== undefined ? () => reply : undefined);
      if (!run) throw new Error(`native stub: no answer for ${m.command}`);
      return [m.command, { args: Object.entries(m.args ?? {}), run }];
    }),
);

export const NATIVE_COMMANDS: readonly string[] = Object.keys(COMMANDS);

// --- argument reading, with the dispatcher's texts ---------------------------

function quoted(text: string): string {
  let out = '"';
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (ch === '\n') out += '\\n';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\t') out += '\\t';
    else if (c === 0) out += '\\0';
    else if (c < 0x20 || c === 0x7f) out += `\\u{${c.toString(16)}}`;
    else out += ch;
  }
  return `${out}"`;
}

function found(v: Json): string {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return `boolean \`${v}\``;
  if (typeof v === 'number') return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (typeof v === 'string') return `string ${quoted(v)}`;
  return Array.isArray(v) ? 'sequence' : 'map';
}

const invalid = (key: string, command: string, reason: string) => `invalid args \`${key}\` for command \`${command}\`: ${reason}`;

/** Reads the command's arguments like the shell does; a text is the rejection. */
function readArgs(command: string, spec: Array<[string, ArgKind]>, args: Json): Args | string {
  const out: Args = {};
  const isObject = args !== null && typeof args === 'object' && !Array.isArray(args);
  for (const [key, kind] of spec) {
    const present = isObject && Object.prototype.hasOwnProperty.call(args, key);
    const v = present ? (args as Record<string, Json>)[key] : undefined;
    if (v === undefined) {
      if (kind === 'port') {
        out[key] = null;
        continue;
      }
      return invalid(key, command, `command ${command} missing required key ${key}`);
    }
    if (kind === 'boolean' && typeof v !== 'boolean') return invalid(key, command, `invalid type: ${found(v)}, expected a boolean`);
    if (kind === 'text' && typeof v !== 'string') return invalid(key, command, `invalid type: ${found(v)}, expected a string`);
    if (kind === 'port' && v !== null) {
      if (typeof v !== 'number' || !Number.isInteger(v)) return invalid(key, command, `invalid type: ${found(v)}, expected u16`);
      if (v < 0 || v > 65535) return invalid(key, command, `invalid value: integer \`${v}\`, expected u16`);
    }
    out[key] = v;
  }
  return out;
}

/** One stub per browser context: the commands' state, the call log, and answers a test scripts. */
export class NativeStub {
  readonly calls: NativeCall[] = [];
  readonly state: NativeState = {
    minimizeToTray: true,
    openLinksInApp: false,
    updateChannel: 'stable',
    screenShareVideoEncoding: null,
    gameActivityEnabled: false,
    gameDetector: null,
    openOnStartup: false,
    overlay: { running: false, port: null, state: null },
    fullscreen: false,
    voiceDebugConsole: false,
    opened: [],
  };
  readonly #scripted = new Map<string, (args: Json) => NativeAnswer>();

  /** Replaces one command's answer for the rest of the test. */
  script(command: string, answer: NativeAnswer | ((args: Json) => NativeAnswer)): void {
    this.#scripted.set(command, typeof answer === 'function' ? answer : () => answer);
  }

  /**
   * Makes the game detector report this running game (null: a supported
   * detector with no game running). Answers the state that the shell sends
   * with its "game-activity-state" event.
   */
  reportGame(activity: { activityType: string; activityText: string; activityStartedAt: number | null; processName: string | null; processId: number | null } | null): Json {
    this.state.gameDetector = { activity };
    return gameActivity(this.state);
  }

  /** The calls of one command, in order. */
  callsOf(command: string): Json[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  invoke(command: string, args: Json): NativeAnswer {
    this.calls.push({ command, args });
    const scripted = this.#scripted.get(command);
    if (scripted) return scripted(args);
    const cmd = COMMANDS[command];
    if (!cmd) return { reject: FIXTURE.notFound.replace('{name}', command) };
    const read = readArgs(command, cmd.args, args);
    if (typeof read === 'string') return { reject: read };
    const result = cmd.run(read, this.state);
    if (result instanceof Emitting) return { value: result.value, events: result.events };
    // A copy, so that later changes of the state do not show in an earlier answer.
    return { value: structuredClone(result) };
  }
}
