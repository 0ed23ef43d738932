import { Component, useEffect, useState, type ErrorInfo, type ReactNode } from 'react';
import { Button } from '../ui';
import { hasDesktopMember } from '../../lib/desktop';
import { IDLE_STATUS, followUpdateStatus, queueNextUpdate, runUpdateAction, stripViewOf, type UpdateStatus } from '../../desktop/updates';
import { boundaryTitleOf, errorMessageOf, isChunkLoadError } from './chunkErrors';
import { reloadClearingCaches } from '../../lifecycle/unload';

export interface ChunkErrorBoundaryProps {
  contextLabel?: string;
  /** Chunk-load failures may be dismissed (inside the modal host). */
  ignorable?: boolean;
  onIgnore?: () => void;
  children?: ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
}

/** Catches a render or module-load error of its subtree and shows the load-error screen. */
export class ChunkErrorBoundary extends Component<ChunkErrorBoundaryProps, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.warn('[dynamic-import-boundary]', error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const { contextLabel, ignorable, onIgnore } = this.props;
    const canIgnore = !!ignorable && isChunkLoadError(this.state.error);
    return (
      <LoadErrorScreen
        title={boundaryTitleOf(contextLabel)}
        message={errorMessageOf(this.state.error)}
        onIgnore={
          canIgnore
            ? () => {
                onIgnore?.();
                this.setState({ error: null, failed: false });
              }
            : undefined
        }
      />
    );
  }
}

function updateStatusText(status: UpdateStatus): string {
  return stripViewOf(status, null)?.text ?? 'Check for a desktop update before reloading if this keeps crashing.';
}

function LoadErrorScreen({ title, message, onIgnore }: { title: string; message: string; onIgnore?: () => void }) {
  const updater = hasDesktopMember('checkForUpdates');
  const [status, setStatus] = useState<UpdateStatus>(IDLE_STATUS);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState<'check' | 'queue' | 'restart' | null>(null);

  useEffect(() => (updater ? followUpdateStatus(setStatus) : undefined), [updater]);

  const downloaded = status.state === 'downloaded';
  const run = async (kind: 'check' | 'queue' | 'restart') => {
    setBusy(kind);
    if (kind === 'check') {
      setNotice(await runUpdateAction('checkForUpdates', 'Failed to check for updates.'));
    } else if (kind === 'queue') {
      const r = await queueNextUpdate(
        'The next desktop update will install automatically when it is ready.',
        'Failed to queue the next desktop update.',
      );
      setNotice(r.text);
    } else {
      setNotice(await runUpdateAction('installUpdate', 'Update is not ready yet.', 'Failed to restart into the update.'));
    }
    setBusy(null);
  };

  return (
    <div className="fixed inset-0 z-[9998] flex items-center justify-center bg-black/80 p-4" role="alertdialog" aria-labelledby="load-error-title">
      <div className="flex w-full max-w-lg flex-col gap-3 rounded-lg border border-border bg-bg-elevated p-5 text-text-primary shadow-xl">
        <h2 id="load-error-title" className="text-lg font-semibold">
          {title}
        </h2>
        <p className="text-sm text-text-secondary">
          A client module failed to load. This usually means the app updated but your browser still has older HTML or asset references cached.
        </p>
        <div className="rounded border border-border bg-bg-input p-2 text-sm">
          <div className="font-semibold">Error</div>
          <div className="break-words font-mono text-xs" data-testid="load-error-message">
            {message}
          </div>
        </div>
        {updater && (
          <div className="rounded border border-border bg-bg-input p-2 text-sm">
            <div className="font-semibold">Desktop Updates</div>
            <div>{notice ?? updateStatusText(status)}</div>
          </div>
        )}
        <div className="flex flex-wrap justify-end gap-2">
          {onIgnore && (
            <Button variant="ghost" onClick={onIgnore}>
              Ignore
            </Button>
          )}
          {updater && !downloaded && (
            <>
              <Button variant="secondary" disabled={busy !== null} onClick={() => void run('check')}>
                {busy === 'check' ? 'Checking...' : 'Check Updates'}
              </Button>
              <Button variant="secondary" disabled={busy !== null} onClick={() => void run('queue')}>
                {busy === 'queue' ? 'Queuing...' : 'Force Next Update'}
              </Button>
            </>
          )}
          {updater && downloaded && (
            <Button variant="secondary" disabled={busy !== null} onClick={() => void run('restart')}>
              {busy === 'restart' ? 'Restarting...' : 'Restart to Update'}
            </Button>
          )}
          <Button variant="primary" onClick={() => void reloadClearingCaches()}>
            Clear Cache &amp; Reload
          </Button>
        </div>
      </div>
    </div>
  );
}
