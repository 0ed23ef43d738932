import { createAuthenticatedApi } from '../api/central';
import { createRealmClient } from '../api/realm';
import { failureMessage, isCentralSession, session, type ServerActions, type ServerStoreContext } from './context';
import { grantOf } from './replies';
import { readIdentity, sameIdentity, type RealmTrust } from './serverRules';
import { SERVER_TEXTS } from './texts';

// Realm trust: the identity a realm shows is approved once (through a
// notification grant of the central server); a realm that later shows
// another identity is disconnected until the user decides.

export function trustActions({ get, entry, patchEntry, dropSocket }: ServerStoreContext): Pick<ServerActions, 'verifyRealmTrust'> {
  function setTrust(url: string, trust: Partial<RealmTrust>): void {
    patchEntry(url, (e) => ({ ...e, realmTrust: { ...e.realmTrust, ...trust } }));
  }

  return {
    verifyRealmTrust: async (url, force = false) => {
      const e = entry(url);
      const s = session();
      if (!e?.token || !isCentralSession() || !s.token) return;
      try {
        const { data } = await createRealmClient(url, null).get('/api/server/identity');
        const seen = readIdentity(data);
        const now = Date.now();
        const trust = entry(url)?.realmTrust ?? e.realmTrust;
        if (trust.approvedIdentity && !sameIdentity(trust.approvedIdentity, seen) && !force) {
          dropSocket(url);
          get().setServerStatus(url, 'idle');
          if (get().activeServerUrl === url) get().goHome();
          setTrust(url, { state: 'changed', seenIdentity: seen, lastSeenAt: now });
          get().persistServers();
          return;
        }
        if (!force && trust.state === 'trusted' && sameIdentity(trust.approvedIdentity, seen)) {
          setTrust(url, { seenIdentity: seen, lastSeenAt: now });
          get().persistServers();
          return;
        }
        const token = entry(url)?.token ?? e.token;
        const { data: attestation } = await createRealmClient(url, token).post('/api/server/identity/attestation', {});
        const { data: grantReply } = await createAuthenticatedApi().post('/api/notifications/realm-grants', { realmUrl: url, attestation });
        const grant = grantOf(grantReply);
        if (!grant) throw new Error(SERVER_TEXTS.trustFailed);
        await createRealmClient(url, token).post('/api/server/notification-grants', {
          grantId: grant.id,
          centralUserId: grant.centralUserId,
          grant,
        });
        const at = Date.now();
        setTrust(url, { state: 'trusted', approvedIdentity: seen, seenIdentity: seen, approvedAt: at, lastSeenAt: at, lastError: null });
        get().persistServers();
      } catch (err) {
        if (!entry(url)) return;
        const state = entry(url)?.realmTrust.state === 'changed' ? 'changed' : 'error';
        setTrust(url, { state, lastError: failureMessage(err) || SERVER_TEXTS.trustFailed });
        get().persistServers();
      }
    },
  };
}
