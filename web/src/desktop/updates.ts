import { desktopCall, desktopListen, desktopResult, hasDesktopMember } from '../lib/desktop';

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

export const hasUpdater = (): boolean => hasDesktopMember('checkForUpdates');

/** Reads the status now and follows the event; answers the stop function. */
export function followUpdateStatus(onStatus: (s: UpdateStatus) => void): () => void {
  let stopped = false;
  void desktopCall('getUpdateStatus').then((s) => {
    if (!stopped && s !== undefined) onStatus(readUpdateStatus(s));
  });
  const unlisten = desktopListen('onUpdateStatus', (s) => {
    if (!stopped) onStatus(readUpdateStatus(s));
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
