// Account security of the replacement central server: the account's passkeys
// (registered in the page or through the hosted registration flow, listed,
// removed with the downgrade of the devices they protect), passkey sign-in,
// the ten single-use backup codes and the change of the authenticator secret.
//
// Rules the client leaves to the server, as this service plays them:
// - generating, revealing and changing the authenticator take the current authenticator code (not a backup code);
// - the authenticator code is TOTP_CODE until a change is confirmed with NEXT_TOTP_CODE; a later change swaps back;
// - a device protected by a passkey (approval or upgrade through a passkey) is bound to that credential; removing
//   the credential while a live device is bound to it needs "?downgrade=1", which makes those devices software
//   protected again.
import { randomBytes, randomUUID } from 'node:crypto';
import { generateRegistrationOptions, verifyRegistrationResponse } from '@simplewebauthn/server';
import { fail } from './http.mjs';
import { NEXT_TOTP_CODE, TOTP_CODE } from './fixtures.mjs';
import { requestOptions, verifyAssertion } from './passkeys.mjs';

const now = () => Math.floor(Date.now() / 1000);
const BACKUP_CODE_COUNT = 10;
const QR_PLACEHOLDER =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

export const securityData = () => ({ registrationFlows: {} });
/** `registrationUserVerification`: what new credentials must show ("required" makes an authenticator without it refuse). */
export const securityDefaults = () => ({ registrationUserVerification: 'preferred', staffAccountIds: ['5a1f0000-0000-4000-8000-000000000001'] });

/** The backup codes a user starts with: unused, generated "now". */
export const seededBackupCodes = (codes) => codes.map((code) => ({ code: String(code).toLowerCase(), used: false }));

/**
 * Whether `code` proves `user`: the current authenticator code, or (unless `authenticatorOnly`) an unused backup
 * code, which it uses up.
 */
export function acceptCode(user, code, { authenticatorOnly = false } = {}) {
  if (typeof code !== 'string') return false;
  if (code === (user.totpCode ?? TOTP_CODE)) return true;
  if (authenticatorOnly) return false;
  const entry = user.backupCodes.find((c) => !c.used && c.code === code.toLowerCase());
  if (!entry) return false;
  entry.used = true;
  return true;
}

/** The origin a credential's client data names, when its host is the relying party; else a 400. */
function originFor(server, credential) {
  let origin = null;
  try {
    origin = JSON.parse(Buffer.from(credential?.response?.clientDataJSON ?? '', 'base64url').toString()).origin;
  } catch {
    origin = null;
  }
  let host = null;
  try {
    host = typeof origin === 'string' ? new URL(origin).hostname : null;
  } catch {
    host = null;
  }
  if (host !== server.config.webauthnRpId) fail(400, 'Unexpected origin');
  return origin;
}

async function creationOptions(server, user) {
  return generateRegistrationOptions({
    rpName: 'Vantoria',
    rpID: server.config.webauthnRpId,
    userID: Buffer.from(user.id),
    userName: user.username,
    attestationType: 'none',
    excludeCredentials: server.data.passkeys.filter((p) => p.userId === user.id).map((p) => ({ id: p.id })),
    authenticatorSelection: { residentKey: 'preferred', userVerification: server.config.registrationUserVerification },
  });
}

/** Verifies an attestation against the kept challenge and stores the new credential; answers it. */
async function storeCredential(server, user, credential, challenge, name) {
  if (!challenge) fail(400, 'No registration pending');
  let result;
  try {
    result = await verifyRegistrationResponse({
      response: credential,
      expectedChallenge: challenge,
      expectedOrigin: originFor(server, credential),
      expectedRPID: server.config.webauthnRpId,
      requireUserVerification: server.config.registrationUserVerification === 'required',
    });
  } catch (e) {
    fail(400, `Passkey registration failed: ${e.message}`);
  }
  if (!result.verified || !result.registrationInfo) fail(400, 'Passkey registration failed');
  const { credential: made } = result.registrationInfo;
  if (server.data.passkeys.some((p) => p.id === made.id)) fail(409, 'This key is already registered');
  const label = typeof name === 'string' && name.trim() ? name.trim().slice(0, 100) : 'Security Key';
  const stored = {
    id: made.id,
    userId: user.id,
    rpId: server.config.webauthnRpId,
    publicKey: Buffer.from(made.publicKey).toString('base64url'),
    counter: made.counter,
    name: label,
    createdAt: now(),
  };
  server.data.passkeys.push(stored);
  return stored;
}

const publicCredential = (p) => ({ id: p.id, name: p.name ?? 'Security Key', createdAt: p.createdAt ?? null });

function backupStatus(user) {
  const total = user.backupCodes.length;
  return {
    generated: total > 0,
    total,
    remaining: user.backupCodes.filter((c) => !c.used).length,
    generatedAt: total > 0 ? user.backupCodesGeneratedAt : null,
  };
}

export function addSecurityRoutes(router, { requireUser, sessionToken }) {
  const requireCode = (user, code) => {
    if (!acceptCode(user, code, { authenticatorOnly: true })) fail(401, 'Invalid 2FA code');
  };
  const userNamed = (server, username) =>
    typeof username === 'string' ? server.data.users.find((u) => u.username.toLowerCase() === username.trim().toLowerCase()) : undefined;

  // Passkey sign-in.
  router.add('POST', '/api/security/webauthn/login-options', async ({ body, server }) => {
    const user = userNamed(server, body?.username);
    if (!user) return { allowCredentials: [] };
    const options = await requestOptions(server, user.id);
    user.loginChallenge = options.challenge;
    return options;
  });

  router.add('POST', '/api/security/webauthn/login-verify', async ({ body, server }) => {
    const user = userNamed(server, body?.username);
    if (!user) fail(401, 'Passkey sign-in failed');
    const challenge = user.loginChallenge;
    user.loginChallenge = null;
    await verifyAssertion(server, user.id, body?.credential, challenge);
    return { token: await sessionToken(server, user), user: { id: user.id, username: user.username }, syncKey: user.syncKey };
  });

  // Credentials.
  router.add('GET', '/api/security/webauthn/credentials', async (ctx) => {
    const user = await requireUser(ctx);
    return { credentials: ctx.server.data.passkeys.filter((p) => p.userId === user.id).map(publicCredential) };
  });

  router.add('GET', '/api/security/webauthn/register-options', async (ctx) => {
    const user = await requireUser(ctx);
    const options = await creationOptions(ctx.server, user);
    user.registrationChallenge = options.challenge;
    return options;
  });

  router.add('POST', '/api/security/webauthn/register-verify', async (ctx) => {
    const user = await requireUser(ctx);
    const challenge = user.registrationChallenge;
    user.registrationChallenge = null;
    const stored = await storeCredential(ctx.server, user, ctx.body?.credential, challenge, ctx.body?.name);
    return { ok: true, credential: publicCredential(stored) };
  });

  router.add('DELETE', '/api/security/webauthn/credentials/:id', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    if (typeof ctx.body?.deviceId !== 'string' || ctx.body.deviceId === '') fail(400, 'deviceId is required');
    const passkey = server.data.passkeys.find((p) => p.userId === user.id && p.id === ctx.params.id);
    if (!passkey) fail(404, 'Security key not found');
    const bound = server.data.devices.filter((d) => d.userId === user.id && !d.revokedAt && d.boundCredentialId === passkey.id);
    if (bound.length > 0 && ctx.query.get('downgrade') !== '1') {
      fail(409, 'This key protects devices', { downgradeAvailable: true, boundDevices: bound.map((d) => ({ deviceId: d.id, deviceName: d.deviceName ?? null })) });
    }
    for (const device of bound) Object.assign(device, { deviceSecurity: 'software_protected', proofRequiredOnLaunch: false, boundCredentialId: null });
    server.data.passkeys = server.data.passkeys.filter((p) => p !== passkey);
    return { ok: true, downgradedDevices: bound.map((d) => d.id) };
  });

  // The hosted registration flow of pages that cannot run WebAuthn themselves.
  router.add('POST', '/api/security/webauthn/desktop/register/start', async (ctx) => {
    const user = await requireUser(ctx);
    const flowId = randomUUID();
    const secret = randomBytes(16).toString('hex');
    const name = typeof ctx.body?.name === 'string' ? ctx.body.name : '';
    ctx.server.data.registrationFlows[flowId] = { secret, userId: user.id, name, deviceId: ctx.body?.deviceId ?? null, status: 'pending', error: null, challenge: null };
    const origin = ctx.server.config.hostedPageOrigin ?? '';
    return { flowId, url: `${origin}/webauthn/register/${encodeURIComponent(flowId)}?secret=${secret}` };
  });

  router.add('GET', '/api/security/webauthn/desktop/register/:flowId/status', async (ctx) => {
    const user = await requireUser(ctx);
    const flows = ctx.server.data.registrationFlows;
    const flow = Object.hasOwn(flows, ctx.params.flowId) ? flows[ctx.params.flowId] : null;
    if (!flow || flow.userId !== user.id) fail(404, 'Flow not found');
    return { status: flow.status, ...(flow.error ? { error: flow.error } : {}) };
  });

  const openFlow = (server, body) => {
    const flows = server.data.registrationFlows;
    const flow = Object.hasOwn(flows, body?.flowId ?? '') ? flows[body.flowId] : null;
    if (!flow || typeof body?.flowSecret !== 'string' || body.flowSecret !== flow.secret) fail(404, 'Flow not found or expired');
    if (flow.status !== 'pending') fail(409, 'Flow already finished');
    return flow;
  };
  const flowUser = (server, flow) => server.data.users.find((u) => u.id === flow.userId) ?? fail(404, 'Account not found');

  router.add('POST', '/api/security/webauthn/desktop/register-options', async ({ body, server }) => {
    const flow = openFlow(server, body);
    const options = await creationOptions(server, flowUser(server, flow));
    flow.challenge = options.challenge;
    return options;
  });

  router.add('POST', '/api/security/webauthn/desktop/register-verify', async ({ body, server }) => {
    const flow = openFlow(server, body);
    const challenge = flow.challenge;
    flow.challenge = null;
    await storeCredential(server, flowUser(server, flow), body?.credential, challenge, flow.name);
    flow.status = 'complete';
    return { ok: true };
  });

  router.add('POST', '/api/security/webauthn/desktop/register-fail', async ({ body, server }) => {
    const flow = openFlow(server, body);
    flow.status = 'failed';
    flow.error = typeof body?.error === 'string' && body.error ? body.error.slice(0, 500) : null;
    return { ok: true };
  });

  // Backup codes.
  router.add('GET', '/api/security/backup-codes/status', async (ctx) => backupStatus(await requireUser(ctx)));

  router.add('POST', '/api/security/backup-codes/generate', async (ctx) => {
    const user = await requireUser(ctx);
    requireCode(user, ctx.body?.totpCode);
    user.backupCodes = Array.from({ length: BACKUP_CODE_COUNT }, () => ({ code: randomBytes(32).toString('hex'), used: false }));
    user.backupCodesGeneratedAt = now();
    return { codes: user.backupCodes.map((c) => c.code) };
  });

  router.add('POST', '/api/security/backup-codes/reveal', async (ctx) => {
    const user = await requireUser(ctx);
    requireCode(user, ctx.body?.totpCode);
    if (user.backupCodes.length === 0) fail(404, 'No backup codes generated yet');
    return { codes: user.backupCodes.map((c) => ({ code: c.code, used: c.used })) };
  });

  // Change of the authenticator secret.
  router.add('POST', '/api/security/change-2fa/start', async (ctx) => {
    const user = await requireUser(ctx);
    requireCode(user, ctx.body?.totpCode);
    const current = user.totpCode ?? TOTP_CODE;
    user.pendingTotp = { code: current === TOTP_CODE ? NEXT_TOTP_CODE : TOTP_CODE, manualCode: randomBytes(10).toString('hex').toUpperCase() };
    return { qrCode: QR_PLACEHOLDER, manualCode: user.pendingTotp.manualCode };
  });

  router.add('POST', '/api/security/change-2fa/confirm', async (ctx) => {
    const user = await requireUser(ctx);
    if (!user.pendingTotp) fail(400, 'Start the change first');
    if (ctx.body?.totpCode !== user.pendingTotp.code) fail(400, 'Invalid code from the new authenticator');
    user.totpCode = user.pendingTotp.code;
    user.pendingTotp = null;
    return { ok: true };
  });

  // Central staff: a new authenticator secret for another account. Staff are the accounts named by the
  // `staffAccountIds` setting of the service.
  router.add('POST', '/api/admin/reset-2fa', async (ctx) => {
    const staff = await requireUser(ctx);
    if (!ctx.server.config.staffAccountIds.includes(staff.id)) fail(403, 'Staff access required');
    requireCode(staff, ctx.body?.totpCode);
    const target = userNamed(ctx.server, ctx.body?.username);
    if (!target) fail(404, 'User not found');
    target.totpCode = target.totpCode === NEXT_TOTP_CODE ? TOTP_CODE : NEXT_TOTP_CODE;
    target.pendingTotp = null;
    return { username: target.username, qrCode: QR_PLACEHOLDER, manualCode: randomBytes(10).toString('hex').toUpperCase() };
  });
}

export function addSecurityControlRoutes(router, server) {
  // POST /__test/registration-flow {flowId, status, error?}: ends a hosted registration as the page would.
  router.add('POST', '/__test/registration-flow', ({ body }) => {
    const flows = server.data.registrationFlows;
    const flow = Object.hasOwn(flows, body?.flowId ?? '') ? flows[body.flowId] : null;
    if (!flow) fail(404, `no flow ${body?.flowId}`);
    flow.status = body.status;
    flow.error = body.error ?? null;
    return { ok: true };
  });
}
