import { decodeJwtClaims } from '../auth/authRules';
import { useAuthStore } from '../auth/store';
import { useServerStore } from '../realms/store';

// Who the user is on a realm, for every test of "the user's own messages".

function tokenOf(realmUrl: string | null): string | null {
  const auth = useAuthStore.getState();
  if (auth.user?.accountType === 'central') {
    return useServerStore.getState().servers.find((s) => s.url === realmUrl)?.token ?? null;
  }
  return realmUrl === auth.serverUrl ? auth.token : null;
}

/**
 * The user's id on a realm: on the realm in view the session's `serverUserId`
 * when it has one, else the `id` in that realm's token, else the account id.
 */
export function userRealmId(realmUrl: string | null, inView = true): string | null {
  const user = useAuthStore.getState().user;
  if (!user) return null;
  if (inView && user.serverUserId !== undefined && user.serverUserId !== null) return String(user.serverUserId);
  const id = tokenId(tokenOf(realmUrl));
  return id ?? String(user.id);
}

// The id a token carries, read once per token: every incoming message asks whose it is, and decoding the
// token each time cost a busy channel most of what it allocated.
let lastToken: string | null = null;
let lastTokenId: string | null = null;
function tokenId(token: string | null): string | null {
  if (token === null) return null;
  if (token !== lastToken) {
    const id = decodeJwtClaims(token)?.id;
    lastTokenId = typeof id === 'string' || typeof id === 'number' ? String(id) : null;
    lastToken = token;
  }
  return lastTokenId;
}

/** "n_", the time in base 36, "_", 8 random base-36 characters. */
export function makeNonce(now: number = Date.now()): string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  const tail = Array.from(bytes, (b) => (b % 36).toString(36)).join('');
  return `n_${now.toString(36)}_${tail}`;
}
