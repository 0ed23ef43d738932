import type { AxiosInstance } from 'axios';
import { describe, expect, it } from 'vitest';
import { unverifiedTrust, type RealmTrust } from '../realms/serverRules';
import { useServerStore } from '../realms/store';
import { mirrorRequests, mirrorToOtherRealms, otherMirrorRealms, type MirroredChange } from './realmMirror';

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

describe('sending the copy', () => {
  it('keeps each realm\'s requests in the order of the saves, even when an earlier one is slow or refused', async () => {
    useServerStore.setState({
      activeServerUrl: 'https://a',
      servers: ['https://a', 'https://b', 'https://c'].map((url) => ({ url, name: url, token: `t-${url.slice(-1)}`, info: null, prefs: {} as never, realmTrust: unverifiedTrust() })),
    });
    const sent: string[] = [];
    let releaseFirst = () => {};
    const firstHeld = new Promise<void>((r) => (releaseFirst = r));
    const clientFor = (url: string, token: string) =>
      ({
        put: async (path: string, body: { status: string }) => {
          if (url === 'https://b' && body.status === 'away') await firstHeld;
          if (url === 'https://c' && body.status === 'away') throw new Error('refused');
          sent.push(`${url} ${token} ${path} ${body.status}`);
        },
      }) as unknown as AxiosInstance;

    const first = mirrorToOtherRealms({ status: 'away' }, clientFor);
    const second = mirrorToOtherRealms({ status: 'invisible' }, clientFor);
    await new Promise((r) => setTimeout(r, 10));
    // c went on past its refusal; b holds its second save behind the first
    expect(sent).toEqual(['https://c t-c /api/profile/me/status invisible']);
    releaseFirst();
    await Promise.all([first, second]);
    expect(sent).toEqual([
      'https://c t-c /api/profile/me/status invisible',
      'https://b t-b /api/profile/me/status away',
      'https://b t-b /api/profile/me/status invisible',
    ]);
  });
});
