import { lazy, Suspense, useCallback, useRef, type ReactNode } from 'react';
import type { WebhookManagerProps } from '../admin/lazy';
import { Button, Switch } from '../ui';

// Pieces both editors share: the unsaved-changes bar, the shake of a dialog
// that refuses to close, and the section tabs.

export const SHAKE_MS = 360;

/** A shake of the dialog around `anchor`; answers the trigger and the ref to put inside the dialog. */
export function useShake() {
  const anchor = useRef<HTMLDivElement>(null);
  const shake = useCallback(() => {
    const dialog = anchor.current?.closest<HTMLElement>('[role="dialog"]');
    if (!dialog) return;
    dialog.dataset.shaking = 'true';
    const done = () => delete dialog.dataset.shaking;
    if (typeof dialog.animate !== 'function') {
      window.setTimeout(done, SHAKE_MS);
      return;
    }
    const run = dialog.animate(
      [{ translate: '0' }, { translate: '-8px' }, { translate: '8px' }, { translate: '-6px' }, { translate: '6px' }, { translate: '-3px' }, { translate: '0' }],
      { duration: SHAKE_MS, easing: 'ease-in-out' },
    );
    run.onfinish = done;
    run.oncancel = done;
  }, []);
  return { anchor, shake };
}

export function UnsavedBar({ saving, onDiscard, onApply }: { saving: boolean; onDiscard: () => void; onApply: () => void }) {
  return (
    <div role="status" data-testid="unsaved-bar" className="flex items-center justify-between gap-3 rounded bg-bg-input px-3 py-2 text-sm">
      <span>Current Changes are NOT saved!</span>
      <span className="flex gap-2">
        <Button size="sm" variant="ghost" disabled={saving} onClick={onDiscard}>
          Discard
        </Button>
        <Button size="sm" disabled={saving} onClick={onApply}>
          {saving ? 'Saving…' : 'Apply'}
        </Button>
      </span>
    </div>
  );
}

export function SectionTabs<T extends string>({ sections, value, onChange }: { sections: ReadonlyArray<{ id: T; label: string }>; value: T; onChange: (id: T) => void }) {
  return (
    <div role="tablist" className="flex gap-1 border-b border-border">
      {sections.map((s) => (
        <button
          key={s.id}
          type="button"
          role="tab"
          aria-selected={value === s.id}
          className={`px-3 py-1.5 text-sm ${value === s.id ? 'border-b-2 border-accent font-semibold' : 'text-text-hint'}`}
          onClick={() => onChange(s.id)}
        >
          {s.label}
        </button>
      ))}
    </div>
  );
}

export function Section({ title, description, children }: { title: string; description: string; children?: ReactNode }) {
  return (
    <section aria-label={title} className="flex flex-col gap-3">
      <div>
        <h3 className="font-semibold">{title}</h3>
        <p className="text-xs text-text-hint">{description}</p>
      </div>
      {children}
    </section>
  );
}

export function Toggle({ label, hint, checked, onChange }: { label: string; hint?: string; checked: boolean; onChange: (next: boolean) => void }) {
  return (
    <label className="flex items-start justify-between gap-3 text-sm">
      <span>
        <span className="block">{label}</span>
        {hint && <span className="block text-xs text-text-hint">{hint}</span>}
      </span>
      <Switch aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

// the webhook manager is its own chunk, fetched when the Webhooks section first opens
const WebhookManager = lazy(() => import('../admin/lazy').then((m) => ({ default: m.WebhookManager })));

/** The webhooks of the channel or category being edited. */
export function ScopedWebhooks(props: WebhookManagerProps) {
  return (
    <Suspense fallback={<p className="text-sm text-text-hint">Loading webhooks…</p>}>
      <WebhookManager {...props} />
    </Suspense>
  );
}
