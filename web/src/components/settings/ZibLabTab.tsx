import { useEffect, useRef, useState } from 'react';
import { detectorStatusText, useGameActivityDetectorStore } from '../../gameActivity';
import { desktopCall, desktopResult, hasDesktopMember, isDesktop } from '../../lib/desktop';
import { useSettingsStore } from '../../settings/store';
import { downloadBlob } from '../../lib/download';
import { Section } from './kit';
import { addProcess, exportProcesses, PROCESS_EXPORT_FILE, readProcessList, removeProcess, writeProcessList, type ProcessEntry } from './processList';
import { FieldSwitch } from './SimpleTabs';
import { NumberField, Select } from '../ui';

// "Zib Lab": experiments and the desktop-only sections (game activity, memory,
// the overlay for streaming software).

export const OVERLAY_AVATAR_SIZES = [32, 48, 64, 96, 128, 256, 512] as const;

/** The port typed into the field: an integer 1-65535, else null (the stored port stays). */
export function readPortField(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const port = Number(text);
  return Number.isSafeInteger(port) && port >= 1 && port <= 65535 ? port : null;
}

/** The host line of the encoding experiment, from the capability of the realm of the active media session. */
export function simulcastHostText(ingress: Record<string, unknown> | null | undefined): string {
  const flag = ingress?.simulcastExperiment;
  if (flag === true) return 'Current host advertises the server experiment.';
  if (flag === false) return 'Current host has not enabled VANTORIA_EXPERIMENTAL_WHIP_SIMULCAST.';
  return 'Join a voice or theater room to check whether the current host supports this experiment.';
}

/** The media core loads with the first media session; the line follows it once it is there. */
function SimulcastHostLine() {
  const [ingress, setIngress] = useState<Record<string, unknown> | null>(null);
  useEffect(() => {
    let unsubscribe = () => {};
    let live = true;
    void import('../../media/session').then(({ useMediaCoreStore }) => {
      if (!live) return;
      const read = (s: ReturnType<typeof useMediaCoreStore.getState>) => {
        const url = s.activeSession?.serverUrl;
        setIngress(url && Object.hasOwn(s.capabilityByServer, url) ? s.capabilityByServer[url].ingress : null);
      };
      read(useMediaCoreStore.getState());
      unsubscribe = useMediaCoreStore.subscribe(read);
    });
    return () => {
      live = false;
      unsubscribe();
    };
  }, []);
  return <p className="text-xs text-text-hint">{simulcastHostText(ingress)}</p>;
}

export const overlayAddressOf = (port: number): string => `http://127.0.0.1:${port}`;

const button = 'rounded-md bg-bg-hover px-3 py-1.5 text-sm hover:bg-accent/30 disabled:cursor-not-allowed disabled:opacity-50';

function GameActivitySection() {
  const state = useGameActivityDetectorStore((s) => s.detectorState);
  return (
    <Section title="Game Activity" description="Detects games locally in the desktop app and publishes only titles matched from Vantoria's bundled game catalog." testId="zib-game-activity">
      <FieldSwitch spec={{ field: 'gameActivityEnabled', label: 'Enable desktop game activity', description: '' }} />
      <p className="text-sm" data-testid="game-activity-status">
        Status: {detectorStatusText(state)}
      </p>
      {state.lastError && <p className="text-sm text-red-300">{state.lastError}</p>}
    </Section>
  );
}

interface MetricsRow {
  type: string;
  name: string | null;
  pid: number;
  memMB: number;
  cpu: number;
}

function readMetrics(answer: unknown): { totalMB: number; rows: MetricsRow[] } | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const rows = (Array.isArray(a.rows) ? a.rows : []).filter((r): r is Record<string, unknown> => typeof r === 'object' && r !== null);
  return {
    totalMB: num(a.totalMB),
    rows: rows.map((r) => ({
      type: typeof r.type === 'string' ? r.type : '',
      name: typeof r.name === 'string' && r.name !== '' ? r.name : null,
      pid: num(r.pid),
      memMB: num(r.memMB),
      cpu: num(r.cpu),
    })),
  };
}

function MemorySection() {
  const [metrics, setMetrics] = useState<ReturnType<typeof readMetrics>>(null);
  const [loading, setLoading] = useState(false);
  const measure = async () => {
    setLoading(true);
    const next = readMetrics(await desktopCall('getAppMetrics'));
    if (next) setMetrics(next);
    setLoading(false);
  };
  return (
    <Section title="Memory usage" description="Per-process RAM (working set) and CPU for this app." testId="zib-memory">
      <button type="button" className={`${button} self-start`} disabled={loading} onClick={() => void measure()}>
        {loading ? 'Loading…' : metrics ? 'Refresh' : 'Measure'}
      </button>
      {metrics && (
        <>
          <p className="text-sm">
            Total · {metrics.rows.length} processes {metrics.totalMB.toFixed(1)} MB
          </p>
          <table className="text-left text-xs">
            <thead>
              <tr>
                <th>Process</th>
                <th>RAM</th>
                <th>CPU</th>
              </tr>
            </thead>
            <tbody>
              {metrics.rows.map((r) => (
                <tr key={r.pid}>
                  <td>
                    {r.type}
                    {r.name ? ` · ${r.name}` : ''} #{r.pid}
                  </td>
                  <td>{r.memMB.toFixed(1)} MB</td>
                  <td>{r.cpu.toFixed(1)}%</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </Section>
  );
}

function CopyButton({ text, title }: { text: string; title: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(id);
  }, [copied]);
  return (
    <button
      type="button"
      className={button}
      title={title}
      aria-label={title}
      onClick={() => {
        navigator.clipboard?.writeText(text).then(
          () => setCopied(true),
          () => {},
        );
      }}
    >
      {copied ? '✓' : '⧉'}
    </button>
  );
}

function OverlaySection() {
  const enabled = useSettingsStore((s) => s.obsOverlayEnabled);
  const port = useSettingsStore((s) => s.obsOverlayPort);
  const setPort = useSettingsStore((s) => s.setObsOverlayPort);
  const size = useSettingsStore((s) => s.obsOverlayAvatarSize);
  const setSize = useSettingsStore((s) => s.setObsOverlayAvatarSize);
  const grayscale = useSettingsStore((s) => s.obsOverlayGrayscaleWhenSilent);
  const [field, setField] = useState(String(port));
  const address = overlayAddressOf(port);
  return (
    <Section title="OBS Voice Overlay" description="Show who is talking in your voice channel as a browser source in OBS or other streaming software." testId="zib-overlay">
      <FieldSwitch spec={{ field: 'obsOverlayEnabled', label: 'OBS Voice Overlay', description: 'Start the local overlay HTTP server' }} />
      {enabled && (
        <>
          <label className="flex items-center gap-3 text-sm">
            <span className="font-medium">Port</span>
            <NumberField
              min={1}
              max={65535}
              className="w-28 rounded-md border border-border bg-bg-input px-2 py-1"
              value={field}
              onChange={(e) => setField(e.currentTarget.value)}
              onBlur={() => {
                const next = readPortField(field);
                if (next === null) setField(String(port));
                else {
                  setPort(next);
                  setField(String(next));
                }
              }}
              data-testid="setting-obsOverlayPort"
            />
          </label>
          <p className="text-xs text-text-hint">
            Binds to 127.0.0.1:{port} — accessible from this machine at the URL below. You can change the port if something else is already using it.
          </p>
          <div className="flex items-center gap-2 text-sm">
            <code data-testid="overlay-address">{address}</code>
            <CopyButton text={address} title="Copy URL" />
          </div>
          <FieldSwitch spec={{ field: 'obsOverlayShowNames', label: 'Show Names', description: 'Show usernames beside the avatars' }} />
          <label className="flex items-center gap-3 text-sm">
            <span className="font-medium">Avatar Icon Size</span>
            <Select
              className="rounded-md border border-border bg-bg-input px-2 py-1"
              value={size}
              onChange={(e) => setSize(Number(e.currentTarget.value))}
              data-testid="setting-obsOverlayAvatarSize"
            >
              {OVERLAY_AVATAR_SIZES.map((n) => (
                <option key={n} value={n}>
                  {n}×{n}
                </option>
              ))}
            </Select>
          </label>
          <FieldSwitch spec={{ field: 'obsOverlayGrayscaleWhenSilent', label: 'Grayscale Icons when not Talking', description: 'Dim users who are not speaking' }} />
          {grayscale && (
            <div className="ml-6">
              <FieldSwitch spec={{ field: 'obsOverlayHideWhenSilent', label: 'Hide Users Instead?', description: 'Hide users who are not speaking instead of dimming them' }} />
            </div>
          )}
          <FieldSwitch spec={{ field: 'obsOverlaySquareIcons', label: 'Square Over Circle Icons', description: 'Draw avatars as squares' }} />
        </>
      )}
    </Section>
  );
}

function ProcessIdentifierSection() {
  const detected = useGameActivityDetectorStore((s) => s.detectorState.activity?.processName ?? null);
  const [list, setList] = useState<ProcessEntry[]>(readProcessList);
  const [windows, setWindows] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [processName, setProcessName] = useState('');
  const [title, setTitle] = useState('');
  const [appId, setAppId] = useState('');
  const field = 'rounded-md border border-border bg-bg-input px-2 py-1 text-sm';

  const readWindows = async (): Promise<string[]> => {
    const sources = await desktopCall('getDesktopSources', { types: ['window'], thumbnailSize: { width: 1, height: 1 } });
    return Array.isArray(sources)
      ? sources.flatMap((s) => (typeof s === 'object' && s !== null && typeof (s as { name?: unknown }).name === 'string' && (s as { name: string }).name.trim() ? [(s as { name: string }).name] : []))
      : [];
  };
  const refresh = async () => {
    setLoading(true);
    setWindows(await readWindows());
    setLoading(false);
  };
  useEffect(() => {
    let live = true;
    void readWindows().then((names) => live && setWindows(names));
    return () => {
      live = false;
    };
  }, []);
  const save = (next: ProcessEntry[]) => {
    setList(next);
    writeProcessList(next);
  };

  return (
    <Section title="Process Identifier" description="Identify games the detector didn't recognize. Export the list as JSON to submit to the Game Library." testId="zib-process-identifier">
      <label className="flex items-center gap-2 text-sm">
        <span className="font-medium">Running Windows</span>
        <Select className={field} value="" onChange={(e) => e.currentTarget.value && setTitle(e.currentTarget.value)} data-testid="process-windows">
          <option value="">Select a window to pre-fill game title...</option>
          {windows.map((w, i) => (
            <option key={`${i}-${w}`} value={w}>
              {w}
            </option>
          ))}
        </Select>
        <button type="button" className={button} title="Refresh" disabled={loading} onClick={() => void refresh()}>
          {loading ? 'Refreshing...' : '↺'}
        </button>
      </label>
      <input className={field} aria-label="Process Name" placeholder="e.g. javaw.exe  (check Task Manager)" value={processName} onChange={(e) => setProcessName(e.currentTarget.value)} />
      {detected && (
        <button type="button" className={`${button} self-start`} onClick={() => setProcessName(detected)}>
          Use detected: {detected}
        </button>
      )}
      <input className={field} aria-label="Game Title" placeholder="e.g. Minecraft: Java Edition" value={title} onChange={(e) => setTitle(e.currentTarget.value)} />
      <NumberField className={field} aria-label="Steam App ID (optional)" placeholder="e.g. 440 for Team Fortress 2" value={appId} onChange={(e) => setAppId(e.currentTarget.value)} />
      <button
        type="button"
        className={`${button} self-start`}
        disabled={!processName.trim() || !title.trim()}
        onClick={() => {
          save(addProcess(list, processName, title, appId));
          setProcessName('');
          setTitle('');
          setAppId('');
        }}
      >
        + Add to List
      </button>
      <ul className="flex flex-col gap-1 text-sm" data-testid="process-list">
        {list.map((e) => (
          <li key={e.processName} className="flex items-center gap-2">
            <span>
              {e.processName} → {e.title}
              {e.steamAppId !== null && ` #${e.steamAppId}`}
            </span>
            <button type="button" className={button} title="Remove" aria-label={`Remove ${e.processName}`} onClick={() => save(removeProcess(list, e.processName))}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <button
        type="button"
        className={`${button} self-start`}
        disabled={list.length === 0}
        onClick={() => downloadBlob(new Blob([exportProcesses(list)], { type: 'application/json' }), PROCESS_EXPORT_FILE)}
      >
        Export JSON for Game Library
      </button>
    </Section>
  );
}

export const EMBED_POLL_MS = 2000;
export const EMBED_POLL_LIMIT_MS = 300_000;

const EMBED_PLATFORMS = [
  { id: 'youtube', label: 'YouTube', description: 'Log in to remove ads for YouTube Premium members in video embeds.' },
  { id: 'x', label: 'X', description: 'Log in to X to enable authenticated embedded post previews.' },
] as const;

type EmbedState = 'checking' | 'loggedIn' | 'loggedOut';

const readLoggedIn = (platform: string): Promise<EmbedState> =>
  desktopResult('embedLoginStatus', platform).then(
    (a) => ((a as { loggedIn?: unknown } | null)?.loggedIn === true ? 'loggedIn' : 'loggedOut'),
    () => 'loggedOut',
  );

/** One platform's sign-in row. The polling after "Log in" ends on success, after five minutes, or when the row goes. */
function EmbedLoginRow({ platform }: { platform: (typeof EMBED_PLATFORMS)[number] }) {
  const [state, setState] = useState<EmbedState>('checking');
  const [busy, setBusy] = useState(false);
  const stopPolling = useRef<() => void>(() => {});
  useEffect(() => {
    let live = true;
    void readLoggedIn(platform.id).then((s) => live && setState(s));
    return () => {
      live = false;
      stopPolling.current();
    };
  }, [platform.id]);

  const logIn = async () => {
    setBusy(true);
    setState('checking');
    await desktopCall('embedLoginOpen', platform.id);
    const startedAt = Date.now();
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    stopPolling.current = () => {
      stopped = true;
      clearTimeout(timer);
    };
    const poll = async () => {
      if (stopped) return;
      const s = await readLoggedIn(platform.id);
      if (stopped) return;
      if (s === 'loggedIn') {
        setState(s);
        setBusy(false);
        return;
      }
      if (Date.now() - startedAt >= EMBED_POLL_LIMIT_MS) {
        setState(await readLoggedIn(platform.id));
        setBusy(false);
        return;
      }
      timer = setTimeout(() => void poll(), EMBED_POLL_MS);
    };
    timer = setTimeout(() => void poll(), EMBED_POLL_MS);
  };

  const logOut = async () => {
    setBusy(true);
    setState('checking');
    try {
      await desktopResult('embedLoginLogout', platform.id);
      setState(await readLoggedIn(platform.id));
    } catch {
      setState('loggedOut');
    }
    setBusy(false);
  };

  const dot = state === 'checking' ? 'animate-pulse bg-yellow-400' : state === 'loggedIn' ? 'bg-green-500' : 'bg-text-muted';
  return (
    <div className="flex items-center gap-3 rounded-md bg-bg-input/40 px-3 py-2 text-sm" data-testid={`embed-login-${platform.id}`}>
      <span className={`h-2.5 w-2.5 shrink-0 rounded-full ${dot}`} />
      <div className="min-w-0 flex-1">
        <div className="font-medium">
          {platform.label} <span className="text-xs text-text-hint" data-testid="embed-login-state">{state === 'checking' ? 'Checking...' : state === 'loggedIn' ? 'Logged in' : 'Not logged in'}</span>
        </div>
        <div className="text-xs text-text-hint">{platform.description}</div>
      </div>
      <button type="button" className={button} disabled={busy || state === 'checking'} onClick={() => void (state === 'loggedIn' ? logOut() : logIn())}>
        {state === 'loggedIn' ? 'Log out' : 'Log in'}
      </button>
    </div>
  );
}

function EmbedLoginSection() {
  return (
    <Section title="Embedding Login" description="Log into platforms locally. Sessions are stored only on this device and never synced to Vantoria." testId="zib-embed-login">
      {EMBED_PLATFORMS.map((p) => (
        <EmbedLoginRow key={p.id} platform={p} />
      ))}
    </Section>
  );
}

export function ZibLabTab() {
  const desktop = isDesktop();
  return (
    <>
      <p className="mb-4 text-sm text-text-hint">Experimental features — use at your own risk.</p>
      <Section title="Text Preview">
        <FieldSwitch spec={{ field: 'zibLabTextPreview', label: 'Live message preview', description: 'Show how a message will look while you type it' }} />
      </Section>
      <Section title="Profile experiments" description="Opt into profile surfaces that are still being tested.">
        <FieldSwitch
          spec={{ field: 'zibLabFullProfileButton', label: 'View Full Profile button', description: 'Shows a Zib Lab action on server profiles that opens the Central full profile.' }}
        />
      </Section>
      {desktop && (
        <Section title="Vantoria Encoding Experiments">
          <FieldSwitch spec={{ field: 'screenShareNativeWhipSimulcastEnabled', label: 'Vantoria Encoding simulcast', description: 'Send several qualities of your screen share at once' }} />
          <SimulcastHostLine />
        </Section>
      )}
      {desktop && hasDesktopMember('getAppMetrics') && <MemorySection />}
      {desktop && <GameActivitySection />}
      {desktop && <ProcessIdentifierSection />}
      {desktop && <EmbedLoginSection />}
      <OverlaySection />
    </>
  );
}
