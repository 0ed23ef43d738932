import { useEffect, useState } from 'react';
import { desktopCall, hasDesktopMember } from '../../lib/desktop';
import { useSettingsStore } from '../../settings/store';
import { useVersionStore } from '../../version/store';
import { channelAfterCatalog, FALLBACK_CATALOG, listedChannels, loadUpdateChannels, type UpdateChannelCatalog } from '../../desktop/updateChannels';
import {
  countdownText,
  followUpdateStatus,
  IDLE_STATUS,
  readNextCheckAt,
  readTabUpdateStatus,
  runUpdateAction,
  updateStatusText,
  type UpdateActionMember,
  type UpdateStatus,
} from '../../desktop/updates';
import { SwitchRow } from './kit';
import { Select } from '../ui';

const button =
  'rounded-md bg-bg-hover px-3 py-1.5 text-sm text-text-primary hover:bg-accent/30 disabled:cursor-not-allowed disabled:opacity-50';

function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [active]);
  return now;
}

/** The Updates tab of the settings dialog: updater status and actions, the update channel and the debug console. */
export function UpdatesTab() {
  const desktop = hasDesktopMember('checkForUpdates');
  const clientVersion = useVersionStore((s) => s.clientVersion);
  const devBuilds = useSettingsStore((s) => s.devBuilds);
  const setDevBuilds = useSettingsStore((s) => s.setDevBuilds);
  const updateChannel = useSettingsStore((s) => s.updateChannel);
  const setUpdateChannel = useSettingsStore((s) => s.setUpdateChannel);
  const debugConsole = useSettingsStore((s) => s.voiceDebugConsoleEnabled);
  const setDebugConsole = useSettingsStore((s) => s.setVoiceDebugConsoleEnabled);

  const [status, setStatus] = useState<UpdateStatus>(IDLE_STATUS);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [nextCheckAt, setNextCheckAt] = useState<number | null>(null);
  const [catalog, setCatalog] = useState<UpdateChannelCatalog>(FALLBACK_CATALOG);
  const [catalogState, setCatalogState] = useState<'loading' | 'loaded' | 'failed'>(desktop ? 'loading' : 'loaded');
  const [channelReset, setChannelReset] = useState(false);
  const now = useNow(nextCheckAt !== null);

  const readNextCheck = () => desktopCall('getNextUpdateCheckAt').then((a) => setNextCheckAt(readNextCheckAt(a)));

  useEffect(() => {
    if (!desktop) return;
    void readNextCheck();
    return followUpdateStatus(setStatus, readTabUpdateStatus);
  }, [desktop]);

  useEffect(() => {
    let live = true;
    void loadUpdateChannels(desktop).then((result) => {
      if (!live) return;
      setCatalog(result.catalog);
      setCatalogState(result.fetched || !desktop ? 'loaded' : 'failed');
      const next = channelAfterCatalog(useSettingsStore.getState().updateChannel, result);
      if (next !== null) {
        useSettingsStore.getState().setUpdateChannel(next);
        setChannelReset(true);
      }
    });
    return () => {
      live = false;
    };
  }, [desktop]);

  const act = async (member: UpdateActionMember, fallback: string, onOk?: () => void) => {
    setBusy(true);
    const error = await runUpdateAction(member, fallback);
    setActionError(error);
    if (error === null) onOk?.();
    await readNextCheck();
    setBusy(false);
  };

  const dash = clientVersion.indexOf('-');
  const stableVersion = dash < 0 ? clientVersion : clientVersion.slice(0, dash);
  const devVersion = dash < 0 ? 'Not on a dev build' : clientVersion.slice(dash + 1).toUpperCase();
  const channels = listedChannels(catalog);
  const chosen = channels.find((c) => c.id === updateChannel);
  const disabled = !desktop || busy;

  return (
    <div className="flex flex-col gap-4" data-testid="updates-panel">
      {!desktop && <p className="text-sm text-amber-300">Desktop updater controls are only available in the Windows desktop app.</p>}
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
        <dt className="text-text-hint">Stable Version</dt>
        <dd data-testid="stable-version">{stableVersion}</dd>
        {devBuilds && (
          <>
            <dt className="text-text-hint">Dev Build Version</dt>
            <dd data-testid="dev-version">{devVersion}</dd>
          </>
        )}
      </dl>
      <p className="text-sm" role="status" data-testid="update-status">
        {actionError ?? updateStatusText(status)}
      </p>
      {nextCheckAt !== null && (
        <p className="text-xs text-text-hint" data-testid="next-check">
          Next automatic check: {new Date(nextCheckAt).toLocaleString()} ({countdownText(nextCheckAt, now)})
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <button type="button" className={button} disabled={disabled} onClick={() => void act('checkForUpdates', 'Failed to sync updates.')}>
          Sync Updates
        </button>
        <button type="button" className={button} disabled={disabled} onClick={() => void act('queueNextUpdateInstall', 'Failed to queue the next update.')}>
          Force Next Update
        </button>
        {(devBuilds || dash >= 0) && (
          <button
            type="button"
            className={button}
            disabled={disabled}
            onClick={() => void act('downgradeClient', 'Failed to queue a stable downgrade.', () => setDevBuilds(false))}
          >
            Downgrade to Stable
          </button>
        )}
      </div>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Update Channel</span>
        <Select
          className="rounded-md border border-border bg-bg-input px-2 py-1.5 disabled:opacity-50"
          value={chosen?.id ?? ''}
          disabled={disabled}
          onChange={(e) => setUpdateChannel(e.currentTarget.value)}
          data-testid="setting-updateChannel"
        >
          {!chosen && <option value="">{updateChannel}</option>}
          {channels.map((c) => (
            <option key={c.id} value={c.id}>
              {c.label}
            </option>
          ))}
        </Select>
        <span className="text-xs text-text-hint">{chosen?.description || 'Choose which desktop builds this device receives.'}</span>
        {catalogState === 'loading' && <span className="text-xs text-text-hint">Refreshing channel list from Vantoria Central...</span>}
        {catalogState === 'failed' && (
          <span className="text-xs text-amber-300">Could not reach Central update channels. Showing the built-in fallback list.</span>
        )}
        {channelReset && (
          <span className="text-xs text-amber-300">The selected update channel is no longer published. Switched back to an available channel.</span>
        )}
      </label>
      {desktop && (
        <SwitchRow
          label="Debug Console"
          description="Open the desktop voice debug console window"
          checked={debugConsole}
          onChange={setDebugConsole}
          testId="setting-voiceDebugConsoleEnabled"
        />
      )}
    </div>
  );
}
