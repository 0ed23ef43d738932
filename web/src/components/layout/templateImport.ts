import * as v from 'valibot';
import { readItem, removeItem, writeItem } from '../../lib/storage';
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

/** A "template:import" status; a message that is not a filled text reads as none. */
const ImportStatusSchema = v.looseObject({
  status: v.fallback(v.optional(v.picklist(['start', 'progress', 'complete', 'error'])), undefined),
  message: v.optional(v.fallback(v.nullable(v.pipe(v.string(), v.nonEmpty())), null), null),
});

/**
 * The view after a "server:import:status" event. On "complete" the notice's
 * show-once flag is stored before the reload is scheduled, so the notice
 * survives the reload it announces.
 */
export function applyImportStatus(view: ImportView, payload: unknown, fx: ImportEffects): ImportView {
  const read = v.safeParse(ImportStatusSchema, payload);
  if (!read.success) return view;
  const { status, message } = read.output;
  switch (status) {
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
