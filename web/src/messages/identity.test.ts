import { afterEach, describe, expect, it } from 'vitest';
import { useAuthStore } from '../auth/store';
import { userRealmId } from './identity';

const REALM = 'http://realm.test';
const jwt = (claims: object) => `h.${btoa(JSON.stringify(claims)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_')}.s`;
const initial = useAuthStore.getState();

describe('userRealmId', () => {
  afterEach(() => useAuthStore.setState(initial, true));

  it('follows the realm token as it changes, and falls back to the account id', () => {
    const user = { id: 3, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false };
    const cases: [string | null, string][] = [
      [jwt({ id: 7 }), '7'],
      [jwt({ id: 7 }), '7'],
      [jwt({ id: 'u-9' }), 'u-9'],
      [jwt({ name: 'no id' }), '3'],
      ['not a token', '3'],
      [null, '3'],
      [jwt({ id: 7 }), '7'],
    ];
    for (const [token, want] of cases) {
      useAuthStore.setState({ user: user as never, token, serverUrl: REALM });
      expect(userRealmId(REALM), String(token)).toBe(want);
    }
  });
});
