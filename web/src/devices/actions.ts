// The device list's actions, each answering the text to show when it fails.
// Approvals and upgrades are followed by the re-share of conversation keys
// (its failure ignored); removing this device forgets it and signs out.
import { isHttpError } from '../api/http';
import { readFailure } from '../api/errors';
import { isDesktop } from '../lib/desktop';
import { approveDevice, listDevices, revokeDevice, setProofRequiredOnLaunch, type Device } from './api';
import { runInPageStep } from './ceremony';
import { runHostedFlow } from './flows';
import { getDeviceId } from './identity';
import { DEVICE_TEXTS } from './texts';

export type RowAction = 'upgrade' | 'verify' | 'approveWithPasskey' | 'approveFromHere' | 'approve' | 'remove';

const isRevoked = (d: Device): boolean => d.dmTrustState === 'revoked' || Boolean(d.revokedAt);
const isTrusted = (d: Device): boolean => !isRevoked(d) && d.dmTrustState === 'trusted';
const isSoftware = (d: Device): boolean => (d.deviceSecurity ?? 'software_protected') === 'software_protected';

/** The buttons of a row, in order. */
export function rowActions(device: Device, thisDevice: Device | null): RowAction[] {
  const mine = device.id === thisDevice?.id;
  const actions: RowAction[] = [];
  const untrusted = !isRevoked(device) && !isTrusted(device);
  if (mine && isTrusted(device)) actions.push(isSoftware(device) ? 'upgrade' : 'verify');
  if (mine && untrusted) actions.push('approveWithPasskey');
  if (!mine && untrusted && thisDevice && isTrusted(thisDevice) && !isSoftware(thisDevice)) actions.push('approveFromHere');
  if (untrusted) actions.push('approve');
  if (!isRevoked(device)) actions.push('remove');
  return actions;
}

/** Whether the row shows the launch-proof check box (this device, trusted), and whether it can be changed. */
export const launchPrefShown = (device: Device, thisDevice: Device | null): boolean => device.id === thisDevice?.id && isTrusted(device);
export const launchPrefLocked = (device: Device): boolean => isSoftware(device);

/** The text of a failure: the reply's `error`, else (with `useMessage`) the failure's own message, else `fallback`. */
export function failureMessage(error: unknown, fallback: string, useMessage = false): string {
  const reply = readFailure(error).error;
  if (reply) return reply;
  if (useMessage && error instanceof Error && !isHttpError(error) && error.message.trim() !== '') return error.message;
  return fallback;
}

const proofRequired = (error: unknown): boolean => {
  if (!isHttpError(error)) return false;
  const data: unknown = error.response?.data;
  return typeof data === 'object' && data !== null && (data as { proofRequired?: unknown }).proofRequired === true;
};

export interface DeviceContext {
  /** This device as last listed, when it is. */
  thisDevice: Device | null;
  /** Starts the re-share of conversation keys (its failure is ignored). */
  reshare: () => Promise<unknown>;
}

/** Runs `act`; a refusal asking for a proof of this device runs the proof (unless software protected) and `act` once more. */
async function withProofRetry<T>(context: DeviceContext, act: () => Promise<T>): Promise<T> {
  try {
    return await act();
  } catch (error) {
    if (!proofRequired(error) || !context.thisDevice || isSoftware(context.thisDevice)) throw error;
    await runInPageStep(context.thisDevice.id, 'proof');
    return act();
  }
}

const reshareQuietly = (context: DeviceContext): void => void context.reshare().catch(() => {});

export async function loadDevices(): Promise<Device[]> {
  return listDevices();
}

export async function approveWithCode(context: DeviceContext, id: string, code: string): Promise<void> {
  await withProofRetry(context, () => approveDevice(id, getDeviceId(), code));
  reshareQuietly(context);
}

export async function approveFromHere(context: DeviceContext, id: string): Promise<void> {
  await runInPageStep(getDeviceId(), 'proof');
  await withProofRetry(context, () => approveDevice(id, getDeviceId()));
  reshareQuietly(context);
}

export async function removeDevice(context: DeviceContext, id: string, code: string): Promise<void> {
  await withProofRetry(context, () => revokeDevice(id, code, getDeviceId()));
}

export async function verifyThisDevice(): Promise<void> {
  await runInPageStep(getDeviceId(), 'proof');
}

export async function upgradeThisDevice(context: DeviceContext, signal?: AbortSignal): Promise<void> {
  if (isDesktop()) await runHostedFlow('protection', getDeviceId(), signal);
  else await runInPageStep(getDeviceId(), 'protection');
  reshareQuietly(context);
}

/** The passkey approval of this device; answers whether the list must be reloaded (always, once it succeeded). */
export async function approveThisWithPasskey(context: DeviceContext, signal?: AbortSignal): Promise<void> {
  const result = await runHostedFlow('approval', getDeviceId(), signal);
  if (!result.alreadyTrusted) reshareQuietly(context);
}

export async function setLaunchProof(id: string, value: boolean): Promise<Device> {
  return setProofRequiredOnLaunch(id, value);
}

export { DEVICE_TEXTS };
