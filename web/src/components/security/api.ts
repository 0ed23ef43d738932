// Calls of the central server about what proves the account: passkeys and
// security keys, backup codes and the authenticator secret.
import type { PublicKeyCredentialCreationOptionsJSON } from '@simplewebauthn/browser';
import * as v from 'valibot';
import { createAuthenticatedApi } from '../../api/central';
import { readRecordList } from '../../api/schemas';
import { parseReply } from '../../lib/schema';

const enc = encodeURIComponent;

const CredentialSchema = v.object({
  id: v.string(),
  name: v.optional(v.nullable(v.string()), null),
  // seconds from the server, milliseconds here
  createdAt: v.pipe(
    v.optional(v.nullable(v.number()), null),
    v.transform((s) => (s === null ? null : s * 1000)),
  ),
});
export type Credential = v.InferOutput<typeof CredentialSchema>;

export async function listCredentials(): Promise<Credential[]> {
  const { data } = await createAuthenticatedApi().get('/api/security/webauthn/credentials');
  const list = typeof data === 'object' && data !== null ? (data as { credentials?: unknown }).credentials : undefined;
  if (!Array.isArray(list)) throw new Error('credentials: unexpected data');
  return readRecordList(CredentialSchema, list, 'credential');
}

/** Creation options for a new credential, passed to the ceremony unchanged. */
export async function registrationOptions(deviceId: string): Promise<PublicKeyCredentialCreationOptionsJSON> {
  const { data } = await createAuthenticatedApi().get(`/api/security/webauthn/register-options?deviceId=${enc(deviceId)}`);
  return data as PublicKeyCredentialCreationOptionsJSON;
}

export async function verifyRegistration(credential: unknown, name: string, deviceId: string): Promise<void> {
  await createAuthenticatedApi().post('/api/security/webauthn/register-verify', { credential, name, deviceId });
}

const RemovalRefusalSchema = v.object({
  downgradeAvailable: v.literal(true),
  boundDevices: v.optional(v.fallback(v.array(v.unknown()), []), []),
});

export interface DowngradeQuestion {
  /** Names of the devices the key protects (those without one left out). */
  deviceNames: string[];
}

/**
 * Removes credential `id`; with `downgrade` the devices it protects fall back to software protection. Answers a
 * question when the server wants that downgrade confirmed first.
 */
export async function removeCredential(id: string, deviceId: string, downgrade: boolean): Promise<DowngradeQuestion | null> {
  try {
    await createAuthenticatedApi().delete(`/api/security/webauthn/credentials/${enc(id)}${downgrade ? '?downgrade=1' : ''}`, { data: { deviceId } });
    return null;
  } catch (error) {
    const reply = downgrade ? null : refusalOf(error);
    if (!reply) throw error;
    return reply;
  }
}

function refusalOf(error: unknown): DowngradeQuestion | null {
  const response = (error as { response?: { status?: number; data?: unknown } } | null)?.response;
  if (response?.status !== 409) return null;
  const parsed = v.safeParse(RemovalRefusalSchema, response.data);
  if (!parsed.success) return null;
  const deviceNames = parsed.output.boundDevices.flatMap((d) => {
    const name = typeof d === 'object' && d !== null ? (d as { deviceName?: unknown }).deviceName : undefined;
    return typeof name === 'string' && name.trim() !== '' ? [name] : [];
  });
  return { deviceNames };
}

const FlowStartSchema = v.object({ flowId: v.string(), url: v.string() });
export type RegistrationFlowStart = v.InferOutput<typeof FlowStartSchema>;

export async function startRegistrationFlow(name: string, deviceId: string): Promise<RegistrationFlowStart> {
  const { data } = await createAuthenticatedApi().post('/api/security/webauthn/desktop/register/start', { name, deviceId });
  return parseReply(FlowStartSchema, data, 'passkey registration start');
}

const FlowStatusSchema = v.object({
  status: v.optional(v.nullable(v.string()), null),
  error: v.optional(v.nullable(v.string()), null),
});

export async function registrationFlowStatus(flowId: string, signal?: AbortSignal): Promise<v.InferOutput<typeof FlowStatusSchema>> {
  const { data } = await createAuthenticatedApi().get(`/api/security/webauthn/desktop/register/${enc(flowId)}/status`, { signal });
  return parseReply(FlowStatusSchema, data, 'passkey registration status');
}

const BackupStatusSchema = v.object({
  generated: v.optional(v.fallback(v.boolean(), false), false),
  total: v.optional(v.fallback(v.number(), 0), 0),
  remaining: v.optional(v.fallback(v.number(), 0), 0),
  generatedAt: v.pipe(
    v.optional(v.fallback(v.nullable(v.number()), null), null),
    v.transform((s) => (s === null ? null : s * 1000)),
  ),
});
export type BackupStatus = v.InferOutput<typeof BackupStatusSchema>;

export async function backupCodeStatus(): Promise<BackupStatus> {
  const { data } = await createAuthenticatedApi().get('/api/security/backup-codes/status');
  return parseReply(BackupStatusSchema, data, 'backup code status');
}

export interface BackupCode {
  code: string;
  /** Known only for revealed codes. */
  used: boolean | null;
}

const CodesSchema = v.object({ codes: v.array(v.unknown()) });

export async function generateBackupCodes(totpCode: string): Promise<BackupCode[]> {
  const { data } = await createAuthenticatedApi().post('/api/security/backup-codes/generate', { totpCode });
  return parseReply(CodesSchema, data, 'backup codes').codes.flatMap((c) => (typeof c === 'string' ? [{ code: c, used: null }] : []));
}

export async function revealBackupCodes(totpCode: string): Promise<BackupCode[]> {
  const { data } = await createAuthenticatedApi().post('/api/security/backup-codes/reveal', { totpCode });
  return parseReply(CodesSchema, data, 'backup codes').codes.flatMap<BackupCode>((c) => {
    if (typeof c === 'string') return [{ code: c, used: null }];
    const entry = typeof c === 'object' && c !== null ? (c as { code?: unknown; used?: unknown }) : {};
    return typeof entry.code === 'string' ? [{ code: entry.code, used: entry.used === true }] : [];
  });
}

const ChangeStartSchema = v.object({
  qrCode: v.optional(v.fallback(v.string(), ''), ''),
  manualCode: v.optional(v.fallback(v.string(), ''), ''),
});
export type AuthenticatorChange = v.InferOutput<typeof ChangeStartSchema>;

export async function startAuthenticatorChange(totpCode: string): Promise<AuthenticatorChange> {
  const { data } = await createAuthenticatedApi().post('/api/security/change-2fa/start', { totpCode });
  return parseReply(ChangeStartSchema, data, 'authenticator change');
}

export async function confirmAuthenticatorChange(totpCode: string): Promise<void> {
  await createAuthenticatedApi().post('/api/security/change-2fa/confirm', { totpCode });
}
