import axios from 'axios';
import { afterEach, describe, expect, it } from 'vitest';
import { authApi, centralBareApi } from '../api/central';
import { fakeServer, type Handler } from '../api/testing/fakeHttp';
import { fetchPasskeyLoginOptions, signInWithPasskey } from './authPasskey';
import { useAuthStore } from './authStore';
import { AUTH_TEXTS } from './authTexts';

const realAdapter = axios.defaults.adapter;
function serveWith(handler: Handler) {
  const server = fakeServer(handler);
  axios.defaults.adapter = server.adapter;
  authApi.defaults.adapter = server.adapter;
  centralBareApi.defaults.adapter = server.adapter;
  return server;
}
afterEach(() => void (axios.defaults.adapter = realAdapter));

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
