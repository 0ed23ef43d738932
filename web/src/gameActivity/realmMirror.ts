import type { AxiosInstance } from 'axios';
import { createRealmClient } from '../api/realm';
import { presenceHeld, type ServerEntry } from '../realms/serverRules';
import { useServerStore } from '../realms/store';

// A central account's status, custom status and activity live on the central
// server and are copied to the realms it is a member of. The realm in view
// hears every change from the layout's presence publishing; the others are
// sent the same request here, each with its own token, when the user saves
// in the profile settings and when a detected game's activity is published
// or cleared.
// A realm that refuses or cannot be reached keeps its old copy until the user
// next opens it, when the presence publishing sends the current values.

/** What a save changed, as the realm copy is written. */
export interface MirroredChange {
  status?: string;
  /** null clears it */
  customStatusText?: string | null;
  /** type and text null clear it */
  activity?: { activityType: string | null; activityText: string | null; activityStartedAt: number | null };
}

/** The realms besides the one in view that take the copy: signed in, and not held back by their identity check. */
export function otherMirrorRealms(servers: readonly Pick<ServerEntry, 'url' | 'token' | 'realmTrust'>[], activeUrl: string | null, pageStart: number): Array<{ url: string; token: string }> {
  return servers.filter((s) => s.url !== activeUrl && !!s.token && !presenceHeld(s.realmTrust, pageStart)).map((s) => ({ url: s.url, token: s.token as string }));
}

/** The requests one realm is sent for a change, in order. */
export function mirrorRequests(change: MirroredChange): Array<(client: AxiosInstance) => Promise<unknown>> {
  const out: Array<(client: AxiosInstance) => Promise<unknown>> = [];
  if (change.status !== undefined) {
    const status = change.status;
    out.push((c) => c.put('/api/profile/me/status', { status }));
  }
  if (change.customStatusText !== undefined) {
    const text = change.customStatusText;
    out.push((c) => (text ? c.put('/api/profile/me/custom-status', { customStatusText: text }) : c.delete('/api/profile/me/custom-status')));
  }
  if (change.activity !== undefined) {
    const a = change.activity;
    out.push((c) =>
      a.activityType && a.activityText
        ? c.put('/api/profile/me/activity', { activityType: a.activityType, activityText: a.activityText, activityStartedAt: a.activityStartedAt })
        : c.delete('/api/profile/me/activity'),
    );
  }
  return out;
}

// one line of requests per realm, so that two saves in a row reach it in the order they were made
const queues = new Map<string, Promise<void>>();

/** Sends the change to every other realm of a central account; failures are dropped realm by realm. */
export async function mirrorToOtherRealms(change: MirroredChange, clientFor: (url: string, token: string) => AxiosInstance = createRealmClient): Promise<void> {
  const requests = mirrorRequests(change);
  if (requests.length === 0) return;
  const { servers, activeServerUrl } = useServerStore.getState();
  await Promise.all(
    otherMirrorRealms(servers, activeServerUrl, performance.timeOrigin).map(({ url, token }) => {
      const client = clientFor(url, token);
      const done = (queues.get(url) ?? Promise.resolve()).then(async () => {
        for (const send of requests) await send(client).catch(() => {});
      });
      queues.set(url, done);
      void done.then(() => queues.get(url) === done && queues.delete(url));
      return done;
    }),
  );
}
