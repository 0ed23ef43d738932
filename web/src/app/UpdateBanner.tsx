import { useState } from 'react';
import { Button } from '../components/ui';
import { hasDesktopMember } from '../lib/desktop';
import { queueNextUpdate } from '../desktop/updates';
import { useVersionStore } from '../version/store';
import { reloadClearingCaches } from '../lifecycle/unload';

/** The banner shown when the central server recommends a newer client version. */
export function UpdateBanner() {
  const show = useVersionStore((s) => s.showUpdateBanner);
  const serverVersion = useVersionStore((s) => s.serverVersion);
  const clientVersion = useVersionStore((s) => s.clientVersion);
  const dismiss = useVersionStore((s) => s.dismissBanner);
  const forceReload = useVersionStore((s) => s.forceReload);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  if (!show) return null;

  const queue = async () => {
    setBusy(true);
    const r = await queueNextUpdate(
      'The next desktop update will install automatically when it finishes downloading.',
      'Failed to queue the next desktop update.',
    );
    setNotice(r.text);
    setBusy(false);
  };

  return (
    <div className="fixed inset-x-0 top-0 z-[9999] flex flex-wrap items-center gap-3 bg-accent-fill px-4 py-2 text-sm text-white" role="alert" data-testid="update-banner">
      <div className="min-w-0 flex-1">
        <p>
          {`Auth Server has Updated the Recommend Version to ${serverVersion ?? ''} build. You're still running ${clientVersion} build.`}
        </p>
        <p className="opacity-90">Update &amp; Reload to get the latest features.</p>
        {notice && <p className="opacity-90">{notice}</p>}
      </div>
      {hasDesktopMember('queueNextUpdateInstall') && (
        <Button size="sm" variant="secondary" disabled={busy} onClick={() => void queue()}>
          {busy ? 'Queuing...' : 'Force Next Desktop Update'}
        </Button>
      )}
      <Button size="sm" variant="ghost" onClick={dismiss}>
        Dismiss
      </Button>
      <Button size="sm" variant="secondary" onClick={() => void reloadClearingCaches(forceReload)}>
        Update &amp; Reload
      </Button>
    </div>
  );
}
