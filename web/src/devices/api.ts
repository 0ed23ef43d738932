// Calls of the central server about devices, and how their replies are read.
import type { PublicKeyCredentialRequestOptionsJSON } from '@simplewebauthn/browser';
import * as v from 'valibot';
import { createAuthenticatedApi } from '../api/central';
import { readRecordList } from '../api/schemas';
import { parseReply } from '../lib/schema';
import type { DeviceRecord } from './identity';

const text = v.optional(v.nullable(v.string()), null);
const seconds = v.optional(v.nullable(v.number()), null);

export const DeviceSchema = v.object({
  id: v.string(),
  deviceName: text,
  platform: text,
  deviceSecurity: v.optional(v.nullable(v.string()), null),
  dmTrustState: v.optional(v.nullable(v.string()), null),
  revokedAt: seconds,
  pushCapable: v.optional(v.nullable(v.boolean()), null),
  firstSeenAt: seconds,
  lastSeenAt: seconds,
  proofRequiredOnLaunch: v.optional(v.nullable(v.boolean()), null),
});

export type Device = v.InferOutput<typeof DeviceSchema>;

const DeviceReplySchema = v.object({ device: DeviceSchema });
const readDevice = (data: unknown, what: string): Device => parseReply(DeviceReplySchema, data, what).device;

const enc = encodeURIComponent;

export async function registerDevice(record: DeviceRecord): Promise<Device> {
  const { data } = await createAuthenticatedApi().post('/api/devices/register', record);
  return readDevice(data, 'device registration');
}

export async function listDevices(): Promise<Device[]> {
  const { data } = await createAuthenticatedApi().get('/api/devices');
  const list = typeof data === 'object' && data !== null ? (data as { devices?: unknown }).devices : undefined;
  if (!Array.isArray(list)) throw new Error('devices: unexpected data');
  return readRecordList(DeviceSchema, list, 'device');
}

export async function revokeDevice(id: string, totpCode: string, actorDeviceId: string): Promise<void> {
  await createAuthenticatedApi().post(`/api/devices/${enc(id)}/revoke`, { totpCode, actorDeviceId });
}

/** Approves `id` with a code, or (without one) on the strength of a fresh proof of the approving device. */
export async function approveDevice(id: string, approverDeviceId: string, totpCode?: string): Promise<Device | null> {
  const body = totpCode === undefined ? { approverDeviceId } : { totpCode, approverDeviceId };
  const { data } = await createAuthenticatedApi().post(`/api/devices/${enc(id)}/approve`, body);
  try {
    return readDevice(data, 'device approval');
  } catch {
    return null;
  }
}

export async function setProofRequiredOnLaunch(id: string, proofRequiredOnLaunch: boolean): Promise<Device> {
  const { data } = await createAuthenticatedApi().patch(`/api/devices/${enc(id)}`, { proofRequiredOnLaunch });
  return readDevice(data, 'device');
}

export type InPageStep = 'proof' | 'protection';

export async function stepOptions(id: string, step: InPageStep): Promise<PublicKeyCredentialRequestOptionsJSON> {
  const { data } = await createAuthenticatedApi().post(`/api/devices/${enc(id)}/${step}/options`, {});
  return data as PublicKeyCredentialRequestOptionsJSON;
}

export async function stepVerify(id: string, step: InPageStep, credential: unknown): Promise<Device | null> {
  const { data } = await createAuthenticatedApi().post(`/api/devices/${enc(id)}/${step}/verify`, { credential });
  try {
    return readDevice(data, 'device');
  } catch {
    return null;
  }
}
