// Registration of this device for every new central session (token or user),
// then, when the account asks for it, a passkey proof once per launch. The
// proof never blocks the application: any failure leaves the launch key unset,
// so the next start asks again.
import { launchProofKey } from '../lib/storageKeys';
import { readItem, writeItem } from '../lib/storage';
import { registerDevice, type Device } from './api';
import { runInPageStep } from './ceremony';
import { deviceRecord } from './identity';

function sessionStorageWorks(): boolean {
  try {
    return typeof sessionStorage !== 'undefined' && sessionStorage !== null;
  } catch {
    return false;
  }
}

/** Whether this device's launch proof is due. */
export function launchProofDue(device: Device): boolean {
  return (
    device.proofRequiredOnLaunch === true &&
    (device.deviceSecurity ?? 'software_protected') !== 'software_protected' &&
    sessionStorageWorks() &&
    readItem(launchProofKey(device.id), 'session') !== '1'
  );
}

/** Registers this device and runs the launch proof when due. */
export async function registerAndProve(): Promise<void> {
  const device = await registerDevice(deviceRecord());
  if (!launchProofDue(device)) return;
  await runInPageStep(device.id, 'proof');
  writeItem(launchProofKey(device.id), '1', 'session');
}
