import { isPlainObject, readItem, removeItem, writeItem } from '../../lib/storage';
import { STORAGE_KEYS } from '../../lib/storageKeys';

// The template-import banner's state machine, apart from its view.

export const DEFAULT_IMPORT_MESSAGE = 'Owner is now importing a template... Zibs are purring and rebuild the realm!';
export const RELOAD_AFTER_MS = 100;

export interface ImportView {
  /** the full-window progress card's message, or null when hidden */
  card: string | null;
  notice: boolean;
}

export interface ImportEffects {
  reload: () => void;
  alert: (text: string) => void;
  schedule: (fn: () => void, ms: number) => void;
}

/**
 * The view after a "server:import:status" event. On "complete" the notice's
 * show-once flag is stored before the reload is scheduled, so the notice
 * survives the reload it announces.
 */
export function applyImportStatus(view: ImportView, payload: unknown, fx: ImportEffects): ImportView {
  if (!isPlainObject(payload)) return view;
  const message = typeof payload.message === 'string' && payload.message ? payload.message : null;
  switch (payload.status) {
    case 'start':
      return { ...view, card: message ?? DEFAULT_IMPORT_MESSAGE };
    case 'progress':
      return view.card === null ? view : { ...view, card: message ?? view.card };
    case 'complete':
      writeItem(STORAGE_KEYS.importNoticePending, '1');
      fx.schedule(fx.reload, RELOAD_AFTER_MS);
      return { card: null, notice: true };
    case 'error':
      fx.alert(`Import failed: ${message ?? ''}`);
      return { ...view, card: null };
    default:
      return view;
  }
}

/** At mount: a pending notice shows once, unless the user dismissed the notice before. */
export function takePendingNotice(): boolean {
  const pending = readItem(STORAGE_KEYS.importNoticePending) === '1';
  if (pending) removeItem(STORAGE_KEYS.importNoticePending);
  return pending && readItem(STORAGE_KEYS.dismissedImportBanner) !== 'true';
}

export function dismissNotice(): void {
  writeItem(STORAGE_KEYS.dismissedImportBanner, 'true');
}
