import { useEffect, useState } from 'react';
import { hasDesktopMember } from '../../lib/desktop';
import { IDLE_STATUS, followUpdateStatus, runUpdateAction, stripShortLabel, stripViewOf, type UpdateActionMember, type UpdateStatus } from '../../desktop/updates';

export interface UpdateStripProps {
  /** Shows the splash with a message (null hides it); the restart button uses it. */
  onSplash?: (message: string | null) => void;
}

const TONE = {
  info: 'border-accent/40 text-text-secondary',
  success: 'border-green-500/50 text-green-300',
  danger: 'border-red-500/50 text-red-300',
} as const;

/** The desktop update strip of the sidebar footer and the user panel; only with the page API's updater. */
export function UpdateStrip({ onSplash }: UpdateStripProps) {
  const offered = hasDesktopMember('checkForUpdates');
  const [status, setStatus] = useState<UpdateStatus>(IDLE_STATUS);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const view = offered ? stripViewOf(status, actionError) : null;
  const [shown, setShown] = useState(view !== null);
  const [mounted, setMounted] = useState(view !== null);

  useEffect(() => (offered ? followUpdateStatus(setStatus) : undefined), [offered]);

  const visible = view !== null;
  // Mounted as soon as there is something to show; removed 350 ms after it hides.
  if (visible && !mounted) setMounted(true);
  useEffect(() => {
    if (visible) {
      const id = requestAnimationFrame(() => setShown(true));
      return () => cancelAnimationFrame(id);
    }
    const fade = setTimeout(() => setShown(false), 0);
    const remove = setTimeout(() => setMounted(false), 350);
    return () => {
      clearTimeout(fade);
      clearTimeout(remove);
    };
  }, [visible]);

  if (!offered || !mounted || !view) return null;

  const act = async (member: UpdateActionMember, fallback: string) => {
    setBusy(true);
    setActionError(await runUpdateAction(member, fallback));
    setBusy(false);
  };
  const restart = async () => {
    setBusy(true);
    onSplash?.('Restarting to update...');
    const error = await runUpdateAction('installUpdate', 'Update is not ready yet.');
    if (error) {
      setTimeout(() => onSplash?.(null), 450);
      setActionError(error);
    }
    setBusy(false);
  };

  return (
    <div
      className={`overflow-hidden border-t text-xs transition-all duration-300 ${TONE[view.tone]} ${shown ? 'max-h-12 opacity-100' : 'max-h-0 opacity-0'}`}
      data-testid="update-strip"
      role="status"
      title={view.text}
    >
      <div className="flex items-center gap-2 px-2 py-1">
        <span className="min-w-0 flex-1 truncate">{stripShortLabel(view, status.percent)}</span>
        <button type="button" className="hover:underline" disabled={busy} onClick={() => void act('checkForUpdates', 'Failed to check for updates.')}>
          {busy ? '...' : 'Check'}
        </button>
        {view.restartAvailable ? (
          <button type="button" className="hover:underline" disabled={busy} onClick={() => void restart()}>
            {busy ? '...' : 'Restart'}
          </button>
        ) : (
          <button type="button" className="hover:underline" disabled={busy} onClick={() => void act('queueNextUpdateInstall', 'Failed to queue the next update.')}>
            {busy ? '...' : 'Force'}
          </button>
        )}
      </div>
      {view.progress !== undefined && (
        <div className="h-0.5 w-full bg-bg-input">
          <div
            className={`h-full bg-accent ${view.progress === null ? 'w-1/3 animate-pulse' : ''}`}
            style={view.progress === null ? undefined : { width: `${view.progress}%` }}
          />
        </div>
      )}
    </div>
  );
}
