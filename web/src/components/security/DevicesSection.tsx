import { useCallback, useEffect, useRef, useState } from 'react';
import type { Device } from '../../devices/api';
import {
  DEVICE_TEXTS,
  approveFromHere,
  approveThisWithPasskey,
  approveWithCode,
  failureMessage,
  launchPrefLocked,
  launchPrefShown,
  loadDevices,
  removeDevice,
  rowActions,
  setLaunchProof,
  upgradeThisDevice,
  verifyThisDevice,
  type DeviceContext,
  type RowAction,
} from '../../devices/actions';
import { clearDeviceIdentity, storedDeviceId } from '../../devices/identity';
import { deviceStatus } from '../../devices/texts';
import { useAuthStore } from '../../auth/store';
import { Button, Checkbox } from '../ui';
import { CodePrompt } from './CodePrompt';

const LABELS: Record<RowAction, string> = {
  upgrade: 'Upgrade',
  verify: 'Verify',
  approveWithPasskey: 'Approve with Passkey',
  approveFromHere: 'Passkey',
  approve: 'Approve',
  remove: 'Remove device',
};

const when = (seconds: number | null, time: boolean): string =>
  seconds ? (time ? new Date(seconds * 1000).toLocaleString() : new Date(seconds * 1000).toLocaleDateString()) : '—';

async function reshare(): Promise<void> {
  const userId = useAuthStore.getState().user?.id;
  const { initDMStorage } = await import('../../localdb/dmStorage');
  if (userId) await initDMStorage(String(userId));
  const { reshareAllConversations } = await import('../../dmkeys/conversationKeys');
  await reshareAllConversations();
}

function without<T>(record: Record<string, T>, key: string): Record<string, T> {
  const next = { ...record };
  delete next[key];
  return next;
}

interface Prompt {
  message: string;
  resolve: (code: string | null) => void;
}

/** The devices of the account: status, approval, protection, launch proof and removal. */
export function DevicesSection({ reloadKey = 0 }: { reloadKey?: number } = {}) {
  const [devices, setDevices] = useState<Device[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState<Record<string, { action: RowAction; label: string }>>({});
  const [rowErrors, setRowErrors] = useState<Record<string, string>>({});
  const [savingPref, setSavingPref] = useState(false);
  const [prompt, setPrompt] = useState<Prompt | null>(null);
  const aborts = useRef(new AbortController());
  const thisId = storedDeviceId();
  const thisDevice = devices?.find((d) => d.id === thisId) ?? null;

  const reload = useCallback(async () => {
    try {
      setDevices(await loadDevices());
      setLoadError(null);
    } catch (error) {
      setLoadError(failureMessage(error, DEVICE_TEXTS.loadFailed));
    }
  }, []);

  useEffect(() => {
    const controller = new AbortController();
    aborts.current = controller;
    void reload();
    // polls stop with the tab
    return () => controller.abort();
  }, [reload]);

  useEffect(() => {
    if (reloadKey > 0) void reload();
  }, [reload, reloadKey]);

  const askCode = (message: string) => new Promise<string | null>((resolve) => setPrompt({ message, resolve }));

  const run = async (device: Device, action: RowAction) => {
    const context: DeviceContext = { thisDevice, reshare };
    const signal = aborts.current.signal;
    setRowErrors((e) => without(e, device.id));
    let code: string | null = null;
    if (action === 'approve' || action === 'remove') {
      code = await askCode(action === 'approve' ? DEVICE_TEXTS.approvePrompt : DEVICE_TEXTS.removePrompt);
      if (code === null) return;
    }
    setBusy((b) => ({ ...b, [device.id]: { action, label: action === 'verify' ? 'Verifying…' : 'Waiting…' } }));
    try {
      switch (action) {
        case 'approve':
          await approveWithCode(context, device.id, code!);
          break;
        case 'approveFromHere':
          await approveFromHere(context, device.id);
          break;
        case 'approveWithPasskey':
          await approveThisWithPasskey(context, signal);
          break;
        case 'upgrade':
          await upgradeThisDevice(context, signal);
          break;
        case 'verify':
          await verifyThisDevice();
          break;
        case 'remove':
          await removeDevice(context, device.id, code!);
          if (device.id === thisId) {
            clearDeviceIdentity();
            useAuthStore.getState().logout();
            return;
          }
          setDevices((list) => list?.map((d) => (d.id === device.id ? { ...d, dmTrustState: 'revoked', revokedAt: Math.floor(Date.now() / 1000), pushCapable: false } : d)) ?? list);
          break;
      }
      if (action !== 'verify' && action !== 'remove') await reload();
    } catch (error) {
      if (signal.aborted) return;
      const text =
        action === 'remove'
          ? failureMessage(error, DEVICE_TEXTS.removeFailed)
          : action === 'approve'
            ? failureMessage(error, DEVICE_TEXTS.approveFailed)
            : action === 'approveFromHere'
              ? failureMessage(error, DEVICE_TEXTS.approveFailed, true)
              : action === 'verify'
                ? failureMessage(error, DEVICE_TEXTS.proofFailed, true)
                : action === 'upgrade'
                  ? failureMessage(error, DEVICE_TEXTS.upgradeFailed, true)
                  : failureMessage(error, DEVICE_TEXTS.passkeyApproveFailed, true);
      setRowErrors((e) => ({ ...e, [device.id]: text }));
    } finally {
      if (!signal.aborted) setBusy((b) => without(b, device.id));
    }
  };

  const togglePref = async (device: Device, value: boolean) => {
    setSavingPref(true);
    try {
      const updated = await setLaunchProof(device.id, value);
      setDevices((list) => list?.map((d) => (d.id === device.id ? { ...d, ...updated } : d)) ?? list);
    } catch (error) {
      setRowErrors((e) => ({ ...e, [device.id]: failureMessage(error, DEVICE_TEXTS.launchPrefFailed) }));
    } finally {
      setSavingPref(false);
    }
  };

  return (
    <section data-testid="devices-section" className="flex flex-col gap-3">
      <h3 className="text-sm font-semibold uppercase text-text-secondary">Devices</h3>
      {loadError && <p role="alert" className="text-sm text-red-400">{loadError}</p>}
      {devices?.map((device) => {
        const rowBusy = busy[device.id];
        return (
          <div key={device.id} data-testid="device-row" data-device-id={device.id} className="rounded border border-border p-3">
            <div className="font-semibold">
              {device.deviceName ?? device.platform ?? device.id}
              {device.id === thisId && <span className="ml-2 text-xs text-text-secondary">(This device)</span>}
            </div>
            <div className="text-sm" data-testid="device-status">
              {deviceStatus(device)}
            </div>
            <div className="text-xs text-text-secondary">
              First seen {when(device.firstSeenAt, false)} · Last active {when(device.lastSeenAt, true)}
            </div>
            {launchPrefShown(device, thisDevice) && (
              <label className="mt-2 flex items-center gap-2 text-sm">
                <Checkbox
                  checked={device.proofRequiredOnLaunch === true}
                  disabled={savingPref || launchPrefLocked(device)}
                  onChange={(e) => void togglePref(device, e.target.checked)}
                />
                Require passkey/security key on app launch
              </label>
            )}
            <div className="mt-2 flex flex-wrap gap-2">
              {rowActions(device, thisDevice).map((action) => (
                <Button
                  key={action}
                  size="sm"
                  variant={action === 'remove' ? 'danger' : 'secondary'}
                  disabled={rowBusy !== undefined}
                  onClick={() => void run(device, action)}
                >
                  {rowBusy?.action === action ? rowBusy.label : LABELS[action]}
                </Button>
              ))}
            </div>
            {rowErrors[device.id] && (
              <p role="alert" className="mt-2 text-sm text-red-400">
                {rowErrors[device.id]}
              </p>
            )}
          </div>
        );
      })}
      {prompt && (
        <CodePrompt
          message={prompt.message}
          onDone={(code) => {
            prompt.resolve(code);
            setPrompt(null);
          }}
        />
      )}
    </section>
  );
}
