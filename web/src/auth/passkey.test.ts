import { afterEach, describe, expect, it } from 'vitest';
import { serveWith, stopServing } from '../api/testing/serve';
import { fetchPasskeyLoginOptions, signInWithPasskey } from './passkey';
import { useAuthStore } from './store';
import { AUTH_TEXTS } from './texts';

afterEach(stopServing);

describe('passkey sign-in', () => {
  it.each([
    [{ body: { challenge: 'c', allowCredentials: [{ id: 'k', type: 'public-key' }] } }, true],
    [{ body: { challenge: 'c', allowCredentials: [] } }, false],
    [{ body: { challenge: 'c' } }, false],
    [{ status: 404, body: { error: 'Not found' } }, false],
  ])('offers the passkey only for a non-empty credential list: %j', async (reply, offered) => {
    serveWith(() => reply);
    expect((await fetchPasskeyLoginOptions('alice')) !== null).toBe(offered);
  });

  it('fails at once with its own text where the web view has no WebAuthn', async () => {
    const server = serveWith(() => ({ body: {} }));
    const ok = await signInWithPasskey('alice', { challenge: 'c', allowCredentials: [{ id: 'k', type: 'public-key' }] });
    expect(ok).toBe(false);
    expect(useAuthStore.getState()).toMatchObject({ error: AUTH_TEXTS.passkeyFailed, loading: false, isAuthenticated: false });
    expect(server.seen).toHaveLength(0);
  });
});
