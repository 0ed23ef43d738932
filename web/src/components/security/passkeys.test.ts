import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { serveWith, stopServing } from '../../api/testing/serve';
import type { FakeReply, SeenRequest } from '../../api/testing/fakeHttp';
import { MemoryStorage } from '../../lib/memoryStorage.testutil';

const webauthn = vi.hoisted(() => ({ supported: true, startRegistration: vi.fn() }));
vi.mock('@simplewebauthn/browser', () => ({
  browserSupportsWebAuthn: () => webauthn.supported,
  startRegistration: webauthn.startRegistration,
  startAuthentication: vi.fn(),
}));

const { FLOW_POLL_ROUNDS, PASSKEY_TEXTS, completeHostedRegistration, registerPasskey, registerThroughHostedFlow, registrationRoute } = await import('./passkeys');
const { removeCredential } = await import('./api');
const { AUTH_BASE } = await import('../../api/config');

const path = (r: SeenRequest) => `${r.method} ${r.url.replace(/^https?:\/\/[^/]+/, '')}`;

function stubPage(href: string, electron?: Record<string, unknown>) {
  const url = new URL(href);
  vi.stubGlobal('location', { protocol: url.protocol, hostname: url.hostname, href });
  if (electron) vi.stubGlobal('electron', electron);
}

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  webauthn.supported = true;
  webauthn.startRegistration.mockReset();
});
afterEach(() => {
  stopServing();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('which road a registration takes', () => {
  it.each([
    ['https://app.vantoria.test/', false, { kind: 'inPage' }],
    ['https://app.vantoria.test/', true, { kind: 'inPage' }],
    ['http://localhost:5173/', false, { kind: 'inPage' }],
    ['http://127.0.0.1:5173/', false, { kind: 'refused', text: PASSKEY_TEXTS.needsHttps }],
    ['http://app.vantoria.test/', true, { kind: 'refused', text: PASSKEY_TEXTS.needsHttps }],
    ['file:///opt/vantoria/index.html', true, { kind: 'hosted' }],
    ['file:///opt/vantoria/index.html', false, { kind: 'refused', text: PASSKEY_TEXTS.localFile }],
    ['kevra://localhost/index.html', true, { kind: 'refused', text: PASSKEY_TEXTS.needsHttps }],
  ])('%s (page API: %s)', (href, pageApi, expected) => {
    const url = new URL(href);
    expect(registrationRoute(url.protocol, url.hostname, pageApi)).toEqual(expected);
  });

  it('a refused page asks the server nothing, whatever the page API offers', async () => {
    const server = serveWith();
    const opened: string[] = [];
    stubPage('kevra://localhost/index.html', { openPasskeyWindow: async (u: string) => (opened.push(u), { ok: true }) });
    await expect(registerPasskey('Laptop key', 'dev-1')).rejects.toThrow(PASSKEY_TEXTS.needsHttps);
    expect(server.seen).toEqual([]);
    expect(opened).toEqual([]);
  });
});

describe('registration in the page', () => {
  it('asks for options with the device id and verifies with the name (blank: "Security Key")', async () => {
    stubPage('http://localhost:5173/');
    webauthn.startRegistration.mockResolvedValue({ id: 'cred-1' });
    const server = serveWith((req) => (req.method === 'GET' ? { body: { challenge: 'c1', rp: { id: 'localhost' } } } : { body: { ok: true } }));
    await registerPasskey('  Laptop key ', 'dev 1');
    await registerPasskey('   ', 'dev 1');
    expect(server.seen.map(path)).toEqual([
      'GET /api/security/webauthn/register-options?deviceId=dev%201',
      'POST /api/security/webauthn/register-verify',
      'GET /api/security/webauthn/register-options?deviceId=dev%201',
      'POST /api/security/webauthn/register-verify',
    ]);
    expect(webauthn.startRegistration).toHaveBeenCalledWith({ optionsJSON: { challenge: 'c1', rp: { id: 'localhost' } } });
    expect(server.seen[1].body).toEqual({ credential: { id: 'cred-1' }, name: 'Laptop key', deviceId: 'dev 1' });
    expect(server.seen[3].body).toMatchObject({ name: 'Security Key' });
  });

  it.each([
    ['an invalid-domain refusal', (): void => void webauthn.startRegistration.mockRejectedValue(new Error('localhost.test is an invalid domain')), {}, PASSKEY_TEXTS.invalidDomain],
    ['the ceremony own text', (): void => void webauthn.startRegistration.mockRejectedValue(new Error('The authenticator was removed')), {}, 'The authenticator was removed'],
    ['a reply error', (): void => void webauthn.startRegistration.mockResolvedValue({ id: 'c' }), { status: 400, body: { error: 'Passkey registration failed: bad' } }, 'Passkey registration failed: bad'],
    ['a reply without one', (): void => void webauthn.startRegistration.mockResolvedValue({ id: 'c' }), { status: 500, body: {} }, PASSKEY_TEXTS.registrationFailed],
    ['no WebAuthn', (): void => void (webauthn.supported = false), {}, PASSKEY_TEXTS.registrationFailed],
  ] as const)('%s', async (_name, arrange, verifyReply: FakeReply, text) => {
    stubPage('https://app.vantoria.test/');
    arrange();
    serveWith((req) => (req.method === 'GET' ? { body: { challenge: 'c' } } : verifyReply.status ? verifyReply : { body: { ok: true } }));
    await expect(registerPasskey('k', 'dev-1')).rejects.toThrow(new Error(text));
  });
});

describe('the hosted registration flow', () => {
  function flowServer(statuses: FakeReply[], start: FakeReply = { body: { flowId: 'f 1', url: '/webauthn/register/f?secret=s' } }) {
    let polls = 0;
    return serveWith((req) => {
      if (req.url.endsWith('/start')) return start;
      polls++;
      return statuses[Math.min(polls, statuses.length) - 1];
    });
  }

  async function runWithClock(signal?: AbortSignal) {
    vi.useFakeTimers();
    const result = registerThroughHostedFlow('Desk key', 'dev-1', signal);
    result.catch(() => {});
    for (let i = 0; i <= FLOW_POLL_ROUNDS + 1; i++) await vi.advanceTimersByTimeAsync(1500);
    return result;
  }

  it('starts with name and device, opens the page in the passkey window and polls every 1.5 s; "complete" at the last poll still succeeds', async () => {
    const opened: string[] = [];
    stubPage('file:///app/index.html', { openPasskeyWindow: async (u: string) => (opened.push(u), { ok: true }), openExternal: vi.fn() });
    const statuses: FakeReply[] = Array.from({ length: FLOW_POLL_ROUNDS - 1 }, () => ({ body: { status: 'pending' } }));
    statuses.push({ body: { status: 'complete' } });
    const server = flowServer(statuses);
    await runWithClock();
    expect(FLOW_POLL_ROUNDS).toBe(400);
    expect(opened).toEqual([`${AUTH_BASE}/webauthn/register/f?secret=s`]);
    expect(server.seen[0].body).toEqual({ name: 'Desk key', deviceId: 'dev-1' });
    expect(server.seen.filter((r) => r.method === 'GET')).toHaveLength(FLOW_POLL_ROUNDS);
    expect(path(server.seen[1])).toBe('GET /api/security/webauthn/desktop/register/f%201/status');
  });

  it.each([
    ['600 s without an end', [{ body: { status: 'pending' } }], PASSKEY_TEXTS.flowTimedOut],
    ['"failed" with an error', [{ body: { status: 'failed', error: 'The key said no' } }], 'The key said no'],
    ['"failed" without one', [{ body: { status: 'failed' } }], PASSKEY_TEXTS.flowFailed],
    ['a failed status read', [{ status: 404, body: { error: 'Flow not found' } }], 'Flow not found'],
  ])('%s', async (_name, statuses, text) => {
    stubPage('file:///app/index.html', { openPasskeyWindow: async () => ({ ok: true }) });
    flowServer([...statuses]);
    await expect(runWithClock()).rejects.toThrow(new Error(text));
  });

  it('without the passkey window the system browser opens it; refusals and unsafe addresses fail with their texts', async () => {
    const external: string[] = [];
    stubPage('file:///app/index.html', { openExternal: async (u: string) => (external.push(u), { ok: true }) });
    flowServer([{ body: { status: 'complete' } }], { body: { flowId: 'f', url: 'https://hosted.test/webauthn/register/f?secret=s' } });
    await runWithClock();
    expect(external).toEqual(['https://hosted.test/webauthn/register/f?secret=s']);
    vi.useRealTimers();

    for (const [url, electron, text] of [
      ['javascript:alert(1)', { openPasskeyWindow: vi.fn() }, PASSKEY_TEXTS.windowFailed],
      ['/webauthn/register/f?secret=s', { openPasskeyWindow: async () => ({ ok: false, reason: 'invalid_url', message: 'Passkey window requires https.' }) }, 'Passkey window requires https.'],
      ['/webauthn/register/f?secret=s', { openPasskeyWindow: async () => ({ ok: false, reason: 'open_failed' }) }, PASSKEY_TEXTS.windowFailed],
      ['/webauthn/register/f?secret=s', { openPasskeyWindow: async () => Promise.reject(new Error('bridge gone')) }, PASSKEY_TEXTS.windowFailed],
      ['/webauthn/register/f?secret=s', {}, PASSKEY_TEXTS.windowFailed],
    ] as const) {
      stopServing();
      vi.stubGlobal('electron', electron);
      const server = flowServer([], { body: { flowId: 'f', url } });
      await expect(registerThroughHostedFlow('k', 'dev-1')).rejects.toThrow(new Error(text));
      expect(server.seen.map(path)).toEqual(['POST /api/security/webauthn/desktop/register/start']);
    }
  });

  it('stops polling when aborted', async () => {
    stubPage('file:///app/index.html', { openPasskeyWindow: async () => ({ ok: true }) });
    const server = flowServer([{ body: { status: 'pending' } }]);
    const controller = new AbortController();
    vi.useFakeTimers();
    const result = registerThroughHostedFlow('k', 'dev-1', controller.signal);
    result.catch(() => {});
    await vi.advanceTimersByTimeAsync(4500);
    controller.abort();
    await expect(result).rejects.toBeDefined();
    const polls = server.seen.length;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(server.seen.length).toBe(polls);
  });
});

describe('the hosted registration page', () => {
  it('runs options, ceremony and verify by flow id and secret, without a session', async () => {
    webauthn.startRegistration.mockResolvedValue({ id: 'cred' });
    const server = serveWith(() => ({ body: { challenge: 'c' } }));
    await completeHostedRegistration('f', 's');
    expect(server.seen.map(path)).toEqual(['POST /api/security/webauthn/desktop/register-options', 'POST /api/security/webauthn/desktop/register-verify']);
    expect(server.seen[1].body).toEqual({ flowId: 'f', flowSecret: 's', credential: { id: 'cred' } });
    expect(server.seen.every((r) => r.headers.authorization === undefined)).toBe(true);
  });

  it.each([
    [Object.assign(new Error('The operation either timed out or was not allowed.'), { name: 'NotAllowedError' }), PASSKEY_TEXTS.cancelled],
    [Object.assign(new Error('x'), { name: 'NotAllowedError' }), PASSKEY_TEXTS.cancelled],
    [new Error('Authenticator broke'), 'Authenticator broke'],
    [new Error(''), PASSKEY_TEXTS.flowFailed],
  ])('a failed ceremony (%s) reports register-fail and shows its text', async (error, text) => {
    webauthn.startRegistration.mockRejectedValue(error);
    const server = serveWith(() => ({ body: { challenge: 'c' } }));
    await expect(completeHostedRegistration('f', 's')).rejects.toThrow(new Error(text));
    expect(server.seen.map(path)).toEqual(['POST /api/security/webauthn/desktop/register-options', 'POST /api/security/webauthn/desktop/register-fail']);
    expect(server.seen[1].body).toMatchObject({ flowId: 'f', flowSecret: 's', error: expect.any(String) });
  });
});

describe('removing a key', () => {
  it.each([
    ['a plain removal', { body: { ok: true } }, null],
    ['a 409 with named devices', { status: 409, body: { downgradeAvailable: true, boundDevices: [{ deviceName: 'Desktop App' }, { deviceName: '' }, { deviceName: 'Phone' }] } }, { deviceNames: ['Desktop App', 'Phone'] }],
    ['a 409 without names', { status: 409, body: { downgradeAvailable: true } }, { deviceNames: [] }],
  ] as const)('%s', async (_name, reply: FakeReply, question) => {
    const server = serveWith(() => reply);
    expect(await removeCredential('cred/1', 'dev-1', false)).toEqual(question);
    expect(path(server.seen[0])).toBe('DELETE /api/security/webauthn/credentials/cred%2F1');
    expect(server.seen[0].body).toEqual({ deviceId: 'dev-1' });
  });

  it('a 409 without the downgrade offer, and any refusal of the downgrade itself, fail', async () => {
    serveWith(() => ({ status: 409, body: { error: 'Busy' } }));
    await expect(removeCredential('c', 'd', false)).rejects.toBeDefined();
    stopServing();
    const server = serveWith(() => ({ status: 409, body: { downgradeAvailable: true } }));
    await expect(removeCredential('c', 'd', true)).rejects.toBeDefined();
    expect(path(server.seen[0])).toBe('DELETE /api/security/webauthn/credentials/c?downgrade=1');
  });
});
