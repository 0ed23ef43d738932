import type { PublicKeyCredentialRequestOptionsJSON } from '@simplewebauthn/browser';
import { authApi } from '../api/central';
import { readFailure } from '../api/errors';
import { useAuthStore } from './store';
import { AUTH_TEXTS } from './texts';

// Passkey sign-in of a central account. Web views without WebAuthn (the
// desktop shell on some systems) fail at once with the sign-in's own text. The
// WebAuthn library loads with the first ceremony, not with the sign-in page.

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The account's passkey request options, or null when it has none (or the server cannot say). */
export async function fetchPasskeyLoginOptions(username: string): Promise<PublicKeyCredentialRequestOptionsJSON | null> {
  try {
    const { data } = await authApi.post('/api/security/webauthn/login-options', { username });
    if (!isObject(data) || !Array.isArray(data.allowCredentials) || data.allowCredentials.length === 0) return null;
    return data as unknown as PublicKeyCredentialRequestOptionsJSON;
  } catch {
    return null;
  }
}

/** Runs the passkey ceremony and signs in; on failure sets the session store's `error`. Answers whether it signed in. */
export async function signInWithPasskey(username: string, options: PublicKeyCredentialRequestOptionsJSON): Promise<boolean> {
  const store = useAuthStore;
  store.setState({ error: null, loading: true });
  try {
    const { browserSupportsWebAuthn, startAuthentication } = await import('@simplewebauthn/browser');
    if (!browserSupportsWebAuthn()) throw new Error('');
    const credential = await startAuthentication({ optionsJSON: options });
    const { data } = await authApi.post('/api/security/webauthn/login-verify', { username, credential });
    const user = isObject(data) && isObject(data.user) ? data.user : null;
    if (!isObject(data) || typeof data.token !== 'string' || !user) throw new Error('');
    store.setState({ loading: false });
    store
      .getState()
      .centralLoginWithToken(data.token, String(user.id), String(user.username ?? username), typeof data.syncKey === 'string' ? data.syncKey : null);
    return true;
  } catch (err) {
    const message = err instanceof Error && err.message.trim() !== '' ? err.message : null;
    store.setState({ loading: false, error: readFailure(err).error ?? message ?? AUTH_TEXTS.passkeyFailed });
    return false;
  }
}
