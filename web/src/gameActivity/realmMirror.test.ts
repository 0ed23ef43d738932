import type { AxiosInstance } from 'axios';
import { describe, expect, it } from 'vitest';
import { unverifiedTrust, type RealmTrust } from '../stores/serverRules';
import { mirrorRequests, otherMirrorRealms, type MirroredChange } from './realmMirror';

const PAGE_START = 1_000;
const trust = (state: RealmTrust['state'], lastSeenAt: number | null = null): RealmTrust => ({ ...unverifiedTrust(), state, lastSeenAt });

describe('which realms take the copy of a profile change', () => {
  it.each([
    ['another realm, checked this page', { url: 'https://b', token: 't', realmTrust: trust('trusted', PAGE_START + 1) }, true],
    ['another realm not checked yet', { url: 'https://b', token: 't', realmTrust: unverifiedTrust() }, true],
    ['the realm in view (its copy comes from the presence publishing)', { url: 'https://a', token: 't', realmTrust: trust('trusted', PAGE_START + 1) }, false],
    ['a realm without a token', { url: 'https://b', token: null, realmTrust: unverifiedTrust() }, false],
    ['a realm presenting a new identity', { url: 'https://b', token: 't', realmTrust: trust('changed', PAGE_START + 1) }, false],
    ['an approved realm not confirmed in this page', { url: 'https://b', token: 't', realmTrust: trust('trusted', PAGE_START - 1) }, false],
  ])('%s', (_, server, taken) => {
    expect(otherMirrorRealms([server], 'https://a', PAGE_START)).toEqual(taken ? [{ url: server.url, token: 't' }] : []);
  });
});

describe('the requests a realm is sent', () => {
  const record = async (change: MirroredChange) => {
    const sent: unknown[][] = [];
    const client = {
      put: async (...args: unknown[]) => sent.push(['PUT', ...args]),
      delete: async (...args: unknown[]) => sent.push(['DELETE', ...args]),
    } as unknown as AxiosInstance;
    for (const send of mirrorRequests(change)) await send(client);
    return sent;
  };

  it.each<[string, MirroredChange, unknown[][]]>([
    ['a status', { status: 'invisible' }, [['PUT', '/api/profile/me/status', { status: 'invisible' }]]],
    [
      'a custom status, which took the activity\'s place',
      { customStatusText: 'brb', activity: { activityType: null, activityText: null, activityStartedAt: null } },
      [
        ['PUT', '/api/profile/me/custom-status', { customStatusText: 'brb' }],
        ['DELETE', '/api/profile/me/activity'],
      ],
    ],
    [
      'an activity, which took the custom status\'s place',
      { customStatusText: null, activity: { activityType: 'Playing', activityText: 'chess', activityStartedAt: 1_700_000_000 } },
      [
        ['DELETE', '/api/profile/me/custom-status'],
        ['PUT', '/api/profile/me/activity', { activityType: 'Playing', activityText: 'chess', activityStartedAt: 1_700_000_000 }],
      ],
    ],
    ['nothing changed', {}, []],
  ])('%s', async (_, change, expected) => {
    expect(await record(change)).toEqual(expected);
  });
});
