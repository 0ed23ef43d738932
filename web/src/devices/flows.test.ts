import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { serveWith, stopServing } from '../api/testing/serve';
import type { FakeReply, SeenRequest } from '../api/testing/fakeHttp';
import { MemoryStorage } from '../lib/memoryStorage.testutil';

const webauthn = vi.hoisted(() => ({ supported: true, startAuthentication: vi.fn() }));
vi.mock('@simplewebauthn/browser', () => ({
  browserSupportsWebAuthn: () => webauthn.supported,
  startAuthentication: webauthn.startAuthentication,
}));

const { POLL_ROUNDS, flowPageUrl, runHostedFlow } = await import('./flows');
const { DEVICE_TEXTS, deviceStatus } = await import('./texts');
const actions = await import('./actions');
const { completeHostedFlow } = await import('./hostedPage');
const { AUTH_BASE } = await import('../api/config');

const opened: string[] = [];
let popup: unknown;
beforeEach(() => {
  opened.length = 0;
  popup = {};
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.stubGlobal('window', { open: (url: string) => (opened.push(url), popup) });
  webauthn.supported = true;
  webauthn.startAuthentication.mockReset();
});
afterEach(() => {
  stopServing();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const path = (r: SeenRequest) => `${r.method} ${new URL(r.url).pathname}`;

function flowServer(statuses: FakeReply[], start: FakeReply = { body: { flowId: 'f 1', url: '/webauthn/device-approval/f?secret=s' } }) {
  let polls = 0;
  return serveWith((req) => {
    if (req.url.endsWith('/start')) return start;
    polls++;
    return statuses[Math.min(polls, statuses.length) - 1];
  });
}

async function runWithClock(kind: 'approval' | 'protection', signal?: AbortSignal) {
  vi.useFakeTimers();
  const result = runHostedFlow(kind, 'dev-1', signal);
  result.catch(() => {});
  for (let i = 0; i <= POLL_ROUNDS + 1; i++) await vi.advanceTimersByTimeAsync(1000);
  return result;
}

describe('hosted flows', () => {
  it('opens a 520 by 720 pop-up and polls until "complete", even on the last round', async () => {
    const statuses: FakeReply[] = Array.from({ length: POLL_ROUNDS - 1 }, () => ({ body: { status: 'pending' } }));
    statuses.push({ body: { status: 'complete', device: { id: 'dev-1', dmTrustState: 'trusted' } } });
    const server = flowServer(statuses);
    const result = await runWithClock('approval');
    expect(result.device?.dmTrustState).toBe('trusted');
    expect(opened).toEqual([`${AUTH_BASE}/webauthn/device-approval/f?secret=s`]);
    expect(server.seen.filter((r) => r.method === 'GET')).toHaveLength(POLL_ROUNDS);
    expect(path(server.seen[1])).toBe('GET /api/security/webauthn/desktop/device-approval/f%201/status');
  });

  it.each([
    ['no answer in 120 rounds', 'approval', [{ body: { status: 'pending' } }], DEVICE_TEXTS.approvalTimedOut],
    ['upgrade time-out', 'protection', [{ body: { status: 'pending' } }], DEVICE_TEXTS.upgradeTimedOut],
    ['failed with an error', 'approval', [{ body: { status: 'failed', error: 'NotAllowedError' } }], 'NotAllowedError'],
    ['failed without one', 'approval', [{ body: { status: 'failed' } }], DEVICE_TEXTS.approvalFlowFailed],
  ] as const)('%s', async (_name, kind, statuses, text) => {
    if (kind === 'protection') vi.stubGlobal('electron', { openPasskeyWindow: async () => ({ ok: true }) });
    flowServer([...statuses]);
    await expect(runWithClock(kind)).rejects.toThrow(text);
  });

  it('an already trusted device neither opens nor polls', async () => {
    const server = flowServer([], { body: { alreadyTrusted: true } });
    expect(await runHostedFlow('approval', 'dev-1')).toEqual({ alreadyTrusted: true, device: null });
    expect(opened).toEqual([]);
    expect(server.seen).toHaveLength(1);
  });

  it.each([
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
    ['//evil.example/x', null],
    ['https://auth.example/webauthn/device-approval/f?secret=s', 'https://auth.example/webauthn/device-approval/f?secret=s'],
  ])('the page address %s opens only as http(s)', (url, expected) => expect(flowPageUrl(url)).toBe(expected));

  it('an unsafe address, a blocked pop-up and a refusing passkey window fail with their texts', async () => {
    flowServer([], { body: { flowId: 'f', url: 'javascript:alert(1)' } });
    await expect(runHostedFlow('approval', 'dev-1')).rejects.toThrow(DEVICE_TEXTS.approvalWindow);
    expect(opened).toEqual([]);
    stopServing();
    flowServer([]);
    popup = null;
    await expect(runHostedFlow('approval', 'dev-1')).rejects.toThrow(DEVICE_TEXTS.popupBlocked);
    const calls: string[] = [];
    vi.stubGlobal('electron', { openPasskeyWindow: async (u: string) => (calls.push(u), { ok: false, reason: 'invalid_url', message: 'Passkey window requires https.' }) });
    await expect(runHostedFlow('approval', 'dev-1')).rejects.toThrow('Passkey window requires https.');
    expect(calls).toHaveLength(1);
    vi.stubGlobal('electron', {});
    await expect(runHostedFlow('protection', 'dev-1')).rejects.toThrow(DEVICE_TEXTS.upgradeWindow);
  });

  it('stops polling when aborted', async () => {
    const server = flowServer([{ body: { status: 'pending' } }]);
    const controller = new AbortController();
    vi.useFakeTimers();
    const result = runHostedFlow('approval', 'dev-1', controller.signal);
    result.catch(() => {});
    await vi.advanceTimersByTimeAsync(3000);
    controller.abort();
    await expect(result).rejects.toBeDefined();
    const polls = server.seen.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(server.seen.length).toBe(polls);
  });
});

describe('device list rules', () => {
  const dev = (fields: object) => ({ id: 'x', deviceName: null, platform: 'web', deviceSecurity: 'software_protected', dmTrustState: 'trusted', revokedAt: null, pushCapable: false, firstSeenAt: 1, lastSeenAt: 2, proofRequiredOnLaunch: false, ...fields });

  it.each([
    [{ dmTrustState: 'revoked' }, 'Revoked'],
    [{ revokedAt: 5 }, 'Revoked'],
    [{ dmTrustState: 'untrusted', pushCapable: true }, 'Untrusted · push enabled'],
    [{ deviceSecurity: 'security_key_protected' }, 'Trusted · Security key protected'],
    [{ deviceSecurity: 'platform_protected' }, 'Trusted · Device protected'],
    [{ deviceSecurity: 'passkey_protected', pushCapable: true }, 'Trusted · Passkey protected · push enabled'],
    [{ deviceSecurity: null }, 'Trusted · Software protected'],
  ])('status of %j', (fields, text) => expect(deviceStatus(dev(fields))).toBe(text));

  const software = dev({ id: 'me' });
  const passkey = dev({ id: 'me', deviceSecurity: 'passkey_protected' });
  it.each([
    ['this, software', software, software, ['upgrade', 'remove']],
    ['this, passkey', passkey, passkey, ['verify', 'remove']],
    ['this, untrusted', dev({ id: 'me', dmTrustState: 'untrusted' }), dev({ id: 'me', dmTrustState: 'untrusted' }), ['approveWithPasskey', 'approve', 'remove']],
    ['other untrusted, from software', dev({ dmTrustState: 'untrusted' }), software, ['approve', 'remove']],
    ['other untrusted, from passkey', dev({ dmTrustState: 'untrusted' }), passkey, ['approveFromHere', 'approve', 'remove']],
    ['other revoked', dev({ dmTrustState: 'revoked' }), passkey, []],
  ])('%s', (_name, device, thisDevice, expected) => expect(actions.rowActions(device, thisDevice)).toEqual(expected));

  it('a refusal asking for a proof runs it once and repeats the action once; then re-shares', async () => {
    webauthn.startAuthentication.mockResolvedValue({ id: 'cred' });
    let approvals = 0;
    const server = serveWith((req) => {
      if (req.url.endsWith('/approve')) return ++approvals === 1 ? { status: 403, body: { error: 'Device proof required', proofRequired: true } } : { body: { device: dev({ id: 'other' }) } };
      return { body: {} };
    });
    const reshare = vi.fn(async () => {});
    await actions.approveWithCode({ thisDevice: dev({ id: 'me', deviceSecurity: 'passkey_protected' }), reshare }, 'other', '123456');
    expect(server.seen.map(path)).toEqual([
      'POST /api/devices/other/approve',
      'POST /api/devices/me/proof/options',
      'POST /api/devices/me/proof/verify',
      'POST /api/devices/other/approve',
    ]);
    expect(server.seen[0].body).toMatchObject({ totpCode: '123456' });
    expect(reshare).toHaveBeenCalledTimes(1);

    approvals = 0;
    await expect(actions.approveWithCode({ thisDevice: dev({ id: 'me' }), reshare }, 'other', '123456')).rejects.toBeDefined();
    expect(reshare).toHaveBeenCalledTimes(1);
  });

  it('failure texts: the reply error, else the message where the action shows it, else the fallback', () => {
    const axiosLike = Object.assign(new Error('Request failed with status code 500'), { isAxiosError: true, response: { status: 500, data: {}, headers: {} } });
    expect(actions.failureMessage(axiosLike, DEVICE_TEXTS.approveFailed, true)).toBe(DEVICE_TEXTS.approveFailed);
    expect(actions.failureMessage(new Error(''), DEVICE_TEXTS.proofFailed, true)).toBe(DEVICE_TEXTS.proofFailed);
    expect(actions.failureMessage(new Error('boom'), DEVICE_TEXTS.removeFailed)).toBe(DEVICE_TEXTS.removeFailed);
  });
});

describe('hosted page ceremony', () => {
  it.each([
    [Object.assign(new Error('The operation either timed out or was not allowed.'), { name: 'NotAllowedError' }), DEVICE_TEXTS.cancelled],
    [Object.assign(new Error('x'), { name: 'NotAllowedError' }), DEVICE_TEXTS.cancelled],
    [new Error('Authenticator broke'), 'Authenticator broke'],
    [new Error(''), DEVICE_TEXTS.verifyFailed],
  ])('a failed ceremony (%s) reports fail and shows its text', async (error, text) => {
    webauthn.startAuthentication.mockRejectedValue(error);
    const server = serveWith(() => ({ body: { challenge: 'c' } }));
    await expect(completeHostedFlow('approval', 'f', 's')).rejects.toThrow(text);
    expect(server.seen.map(path)).toEqual(['POST /api/security/webauthn/desktop/device-approval-options', 'POST /api/security/webauthn/desktop/device-approval-fail']);
    expect(server.seen[1].body).toMatchObject({ flowId: 'f', flowSecret: 's' });
    expect(server.seen[0].headers.authorization).toBeUndefined();
  });

  it('without WebAuthn the page fails at once', async () => {
    webauthn.supported = false;
    serveWith(() => ({ body: { challenge: 'c' } }));
    await expect(completeHostedFlow('protection', 'f', 's')).rejects.toThrow(DEVICE_TEXTS.verifyFailed);
  });
});
