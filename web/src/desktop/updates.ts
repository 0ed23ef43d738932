import { desktopCall, desktopListen, desktopResult } from '../lib/desktop';

// The desktop updater as the page sees it: its status (read once and then
// followed through the update-status event) and the texts of the update strip.

export const UPDATE_STATES = [
  'idle', 'checking', 'queued', 'downloading', 'downloaded', 'not-available', 'error', 'unsupported',
] as const;
export type UpdateState = (typeof UPDATE_STATES)[number];

export interface UpdateStatus {
  state: UpdateState;
  version: string | null;
  percent: number | null;
  message: string | null;
  queuedAction: string | null;
}

export const IDLE_STATUS: UpdateStatus = { state: 'idle', version: null, percent: null, message: null, queuedAction: null };

/** Reads only the known keys; any other `state` (or none) counts as idle. */
export function readUpdateStatus(value: unknown): UpdateStatus {
  if (typeof value !== 'object' || value === null) return IDLE_STATUS;
  const v = value as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === 'string' && x !== '' ? x : null);
  return {
    state: (UPDATE_STATES as readonly unknown[]).includes(v.state) ? (v.state as UpdateState) : 'idle',
    version: text(v.version),
    percent: typeof v.percent === 'number' && Number.isFinite(v.percent) ? v.percent : null,
    message: text(v.message),
    queuedAction: text(v.queuedAction),
  };
}

/** The updater actions a strip or banner runs. */
export type UpdateActionMember = 'checkForUpdates' | 'installUpdate' | 'queueNextUpdateInstall' | 'downgradeClient';

/** Reads the status now and follows the event; answers the stop function. */
export function followUpdateStatus(onStatus: (s: UpdateStatus) => void, read: (value: unknown) => UpdateStatus = readUpdateStatus): () => void {
  let stopped = false;
  void desktopCall('getUpdateStatus').then((s) => {
    if (!stopped && s !== undefined) onStatus(read(s));
  });
  const unlisten = desktopListen('onUpdateStatus', (s) => {
    if (!stopped) onStatus(read(s));
  });
  return () => {
    stopped = true;
    unlisten();
  };
}

export type StripTone = 'info' | 'success' | 'danger';

export interface StripView {
  text: string;
  tone: StripTone;
  restartAvailable: boolean;
  /** percent for the progress bar (0-100), null for an indeterminate bar, undefined for none */
  progress?: number | null;
}

/** The update strip's text for a status and a local action error; null hides the strip. */
export function stripViewOf(status: UpdateStatus, actionError: string | null): StripView | null {
  if (actionError) return { text: actionError, tone: 'danger', restartAvailable: status.state === 'downloaded' };
  switch (status.state) {
    case 'checking':
      return { text: 'Checking for desktop updates...', tone: 'info', restartAvailable: false };
    case 'queued':
      return { text: status.message ?? 'The next desktop update will install automatically.', tone: 'info', restartAvailable: false };
    case 'downloading': {
      const pct = status.percent === null ? null : Math.min(100, Math.max(0, Math.round(status.percent)));
      const text =
        'Downloading update' +
        (status.version ? ` ${status.version}` : '') +
        (pct !== null ? ` (${pct}%)` : '') +
        '.' +
        (status.queuedAction ? ' It will install automatically when ready.' : '');
      return { text, tone: 'info', restartAvailable: false, progress: pct };
    }
    case 'downloaded':
      return {
        text: `Update${status.version ? ` ${status.version}` : ''} is ready to install.`,
        tone: 'success',
        restartAvailable: true,
      };
    case 'not-available':
      return status.queuedAction
        ? { text: status.message ?? 'Waiting for the next desktop update to become available.', tone: 'info', restartAvailable: false }
        : null;
    case 'error':
      return { text: status.message ?? 'Desktop update check failed.', tone: 'danger', restartAvailable: false };
    default:
      return null;
  }
}

/** The strip's short label, found from its text. */
export function stripShortLabel(view: StripView, percent: number | null): string {
  if (view.restartAvailable) return 'Update ready';
  if (view.tone === 'danger') return 'Update check failed';
  const text = view.text.toLowerCase();
  if (text.includes('checking')) return 'Checking updates...';
  if (text.includes('downloading')) return percent === null ? 'Downloading update' : `Downloading ${Math.round(percent)}%`;
  if (text.includes('waiting')) return 'Waiting for update';
  if (text.includes('no update')) return 'No update available';
  return 'Updater ready';
}

interface ActionAnswer {
  ok?: unknown;
  message?: unknown;
}

const messageOf = (a: unknown): string | null =>
  typeof (a as ActionAnswer | null)?.message === 'string' && (a as ActionAnswer).message !== ''
    ? ((a as ActionAnswer).message as string)
    : null;

/**
 * Runs one updater action; answers null on success or the text to show:
 * the answer's `message`, else `fallback`. A thrown call shows `thrownText`.
 */
export async function runUpdateAction(member: UpdateActionMember, fallback: string, thrownText: string = fallback): Promise<string | null> {
  let answer: unknown;
  try {
    answer = await desktopResult(member);
  } catch {
    return thrownText;
  }
  if ((answer as ActionAnswer | null)?.ok) return null;
  return messageOf(answer) ?? fallback;
}

/** As `runUpdateAction`, but a success may carry its own notice too. */
export async function queueNextUpdate(success: string, failure: string): Promise<{ ok: boolean; text: string }> {
  let answer: unknown;
  try {
    answer = await desktopResult('queueNextUpdateInstall');
  } catch {
    return { ok: false, text: failure };
  }
  const ok = !!(answer as ActionAnswer | null)?.ok;
  return { ok, text: ok ? success : (messageOf(answer) ?? failure) };
}

// ---- the Updates tab of the settings dialog ---------------------------------

/**
 * The status as the Updates tab reads it: as `readUpdateStatus`, but an answer
 * without `state` whose `status` names a state (the program answers
 * {status: "unsupported"}) shows that state rather than "Idle".
 */
export function readTabUpdateStatus(value: unknown): UpdateStatus {
  const status = readUpdateStatus(value);
  if (typeof value !== 'object' || value === null) return status;
  const v = value as Record<string, unknown>;
  if (v.state === undefined && (UPDATE_STATES as readonly unknown[]).includes(v.status)) return { ...status, state: v.status as UpdateState };
  return status;
}

/** The Updates tab's status line. */
export function updateStatusText(status: UpdateStatus): string {
  switch (status.state) {
    case 'queued':
      return status.message ?? 'The next update will install automatically.';
    case 'checking':
      return 'Checking for updates...';
    case 'downloading':
      return status.percent === null ? 'Downloading update...' : `Downloading update (${Math.round(status.percent)}%)`;
    case 'downloaded':
      return status.version ? `Update ${status.version} ready to install.` : 'Update ready to install.';
    case 'not-available':
      return 'No new updates available.';
    case 'error':
      return status.message ?? 'Update check failed.';
    case 'unsupported':
      return 'Desktop updater is unavailable in this build.';
    default:
      return 'Idle';
  }
}

/** Time left until `at`, rounded up to whole seconds: "1h 2m 3s", "2m 3s" or "3s" (never below "0s"). */
export function countdownText(at: number, now: number): string {
  const total = Math.max(0, Math.ceil((at - now) / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m ${s}s`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

/** The `nextCheckAt` of the page API's answer (ms), or null. */
export function readNextCheckAt(answer: unknown): number | null {
  const at = typeof answer === 'object' && answer !== null ? (answer as { nextCheckAt?: unknown }).nextCheckAt : undefined;
  return typeof at === 'number' && Number.isFinite(at) && at > 0 ? at : null;
}
