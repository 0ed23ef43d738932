import { describe, expect, it, vi } from 'vitest';
import { countdownText, readNextCheckAt, readTabUpdateStatus, readUpdateStatus, updateStatusText } from '../../desktop/updates';
import { CONTENT_SOCIAL_DEFAULTS, loadContentSocial, readContentSocial, saveContentSocial, type ContentSocialServers } from './contentSocial';
import { initialTabOf, isTabListed, listedTabs, SETTINGS_TAB_IDS, serverBuildLabelOf, staffAccountIdOf, tabLabelKey, type TabListingContext } from './tabs';

const STAFF = '0f5a1c2e-3b4d-4e6f-8a9b-0c1d2e3f4a5b';
const base: TabListingContext = {
  centralAccount: true,
  realmCount: 1,
  developerUnlocked: false,
  accountId: 'c-1001',
  staffAccountId: STAFF,
  userAgent: 'Mozilla/5.0 (X11; Linux x86_64)',
};
const ALL = new Set(SETTINGS_TAB_IDS);

describe('tab listing', () => {
  it.each([
    ['server-profiles', {}, true],
    ['server-profiles', { realmCount: 0 }, false],
    ['server-profiles', { centralAccount: false }, false],
    ['account-security', {}, true],
    ['account-security', { centralAccount: false }, false],
    ['developer-debug', {}, false],
    ['developer-debug', { developerUnlocked: true }, true],
    ['central-staff', { developerUnlocked: true }, false],
    ['central-staff', { developerUnlocked: true, accountId: STAFF }, true],
    ['central-staff', { developerUnlocked: false, accountId: STAFF }, false],
    ['central-staff', { developerUnlocked: true, accountId: STAFF, staffAccountId: '' }, false],
    ['central-staff', { developerUnlocked: true, accountId: null, staffAccountId: '' }, false],
    ['voice', { centralAccount: false, realmCount: 0 }, true],
  ] as const)('%s with %j listed: %s', (id, patch, listed) => {
    expect(isTabListed(id, { ...base, ...patch })).toBe(listed);
  });

  it('lists in the fixed order, only tabs with a view', () => {
    expect(listedTabs({ ...base, developerUnlocked: true, accountId: STAFF }, ALL)).toEqual([...SETTINGS_TAB_IDS]);
    expect(listedTabs({ ...base, centralAccount: false }, new Set(['language', 'account-security', 'windows'] as const))).toEqual(['windows', 'language']);
  });

  it('labels the desktop tab by the user agent', () => {
    expect(tabLabelKey('windows', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)')).toBe('settings.navWindows');
    expect(tabLabelKey('windows', base.userAgent)).toBe('settings.navDesktop');
  });

  it('reads the staff account id of the build only when it is an id', () => {
    expect(staffAccountIdOf(` ${STAFF} `)).toBe(STAFF);
    for (const bad of [undefined, '', 'c-1001', `${STAFF}x`, 42]) expect(staffAccountIdOf(bad)).toBe('');
  });
});

describe('first tab', () => {
  const listed = listedTabs(base, ALL);
  it.each([
    ['voice', 'voice'],
    ['unknown', 'profile'],
    [undefined, 'profile'],
    [42, 'profile'],
    // existing ids that are not listed open nothing hidden
    ['developer-debug', 'profile'],
    ['central-staff', 'profile'],
  ])('%j opens %s', (requested, tab) => {
    expect(initialTabOf(requested, listed)).toBe(tab);
  });

  it('account security is not opened for a local account, and without a profile view the first listed tab shows', () => {
    const local = listedTabs({ ...base, centralAccount: false }, new Set(['account-security', 'updates', 'language'] as const));
    expect(initialTabOf('account-security', local)).toBe('updates');
    expect(initialTabOf('language', local)).toBe('language');
    expect(initialTabOf('x', [])).toBeNull();
  });
});

describe('server build label', () => {
  it.each([
    [{ version: '2.3.0', gitHash: 'abc123' }, 'ServerBuild v2.3.0 (abc123)'],
    [{ version: '2.3.0' }, 'ServerBuild v2.3.0'],
    [{ version: 'unknown', gitHash: 'abc123' }, 'ServerBuild vunknown'],
    [{ gitHash: 'abc123' }, 'ServerBuild vunknown'],
    [null, 'ServerBuild vunknown'],
  ])('%j → %s', (reply, label) => expect(serverBuildLabelOf(reply)).toBe(label));
});

describe('updates tab texts', () => {
  it.each([
    [{ state: 'queued' }, 'The next update will install automatically.'],
    [{ state: 'queued', message: 'Soon.' }, 'Soon.'],
    [{ state: 'checking' }, 'Checking for updates...'],
    [{ state: 'downloading', percent: 41.6 }, 'Downloading update (42%)'],
    [{ state: 'downloading' }, 'Downloading update...'],
    [{ state: 'downloaded', version: '1.9.0' }, 'Update 1.9.0 ready to install.'],
    [{ state: 'downloaded' }, 'Update ready to install.'],
    [{ state: 'not-available' }, 'No new updates available.'],
    [{ state: 'error' }, 'Update check failed.'],
    [{ state: 'error', message: 'Disk full' }, 'Disk full'],
    [{ state: 'unsupported' }, 'Desktop updater is unavailable in this build.'],
    [{ status: 'unsupported' }, 'Desktop updater is unavailable in this build.'],
    [{ state: 'weird' }, 'Idle'],
    [{ state: 'idle', status: 'unsupported' }, 'Idle'],
    [null, 'Idle'],
  ])('%j → %s', (raw, text) => expect(updateStatusText(readTabUpdateStatus(raw))).toBe(text));

  it('the update strip still reads only `state`', () => {
    expect(readUpdateStatus({ status: 'unsupported' }).state).toBe('idle');
  });

  it.each([
    [3_723_000, '1h 2m 3s'],
    [123_000, '2m 3s'],
    [3_000, '3s'],
    [2_001, '3s'],
    [3_600_000, '1h 0m 0s'],
    [0, '0s'],
    [-5_000, '0s'],
  ])('%i ms left → %s', (left, text) => expect(countdownText(1_000_000 + left, 1_000_000)).toBe(text));

  it('reads the next check time', () => {
    expect(readNextCheckAt({ nextCheckAt: 1_700_000_000_000 })).toBe(1_700_000_000_000);
    for (const bad of [{ nextCheckAt: null }, { nextCheckAt: '5' }, { nextCheckAt: Number.NaN }, null, 5]) expect(readNextCheckAt(bad)).toBeNull();
  });
});

function servers(over: Partial<ContentSocialServers> = {}) {
  const calls: string[] = [];
  const s: ContentSocialServers = {
    centralAccount: true,
    onRealm: true,
    central: {
      get: vi.fn(async () => (calls.push('central GET'), { allowNsfw: true, dmFilter: 'all' })),
      put: vi.fn(async () => void calls.push('central PUT')),
    },
    realm: {
      get: vi.fn(async () => (calls.push('realm GET'), {})),
      put: vi.fn(async () => void calls.push('realm PUT')),
    },
    reloadChannels: vi.fn(async () => void calls.push('channels')),
    notify: vi.fn(() => void calls.push('event')),
    ...over,
  };
  return { s, calls };
}

describe('content and social preferences', () => {
  it('reads missing or unusable fields as their defaults', () => {
    expect(readContentSocial({})).toEqual(CONTENT_SOCIAL_DEFAULTS);
    expect(readContentSocial({ allowNsfw: 'yes', dmFilter: 'friends', frEveryone: false, extra: 1 })).toEqual({ ...CONTENT_SOCIAL_DEFAULTS, frEveryone: false });
    expect(() => readContentSocial('nope')).toThrow();
  });

  it.each([
    ['central account on a realm', { centralAccount: true, onRealm: true }, ['central GET'], ['central PUT', 'realm PUT', 'channels', 'event']],
    ['central account at home', { centralAccount: true, onRealm: false }, ['central GET'], ['central PUT', 'event']],
    ['local account', { centralAccount: false, onRealm: true }, ['realm GET'], ['realm PUT', 'channels', 'event']],
  ])('%s: reads and writes the right servers in order', async (_, where, loads, saves) => {
    const { s, calls } = servers(where);
    await loadContentSocial(s);
    expect(calls).toEqual(loads);
    calls.length = 0;
    const prefs = { ...CONTENT_SOCIAL_DEFAULTS, allowNsfw: true };
    await saveContentSocial(s, prefs);
    expect(calls).toEqual(saves);
    const put = where.centralAccount ? s.central.put : s.realm.put;
    expect(put).toHaveBeenCalledWith('/api/profile/content-social-preferences', prefs);
    expect(Object.keys(vi.mocked(put).mock.calls[0][1] as object).sort()).toEqual(Object.keys(CONTENT_SOCIAL_DEFAULTS).sort());
  });

  it('a failed write stops before the mirror, the reload and the event, and is reported', async () => {
    const { s, calls } = servers({ central: { get: async () => ({}), put: async () => Promise.reject(new Error('500')) } });
    await expect(saveContentSocial(s, CONTENT_SOCIAL_DEFAULTS)).rejects.toThrow('500');
    expect(calls).toEqual([]);
  });

  it('a failed read is reported, not turned into defaults', async () => {
    const { s } = servers({ central: { get: async () => Promise.reject(new Error('500')), put: async () => undefined } });
    await expect(loadContentSocial(s)).rejects.toThrow('500');
    expect(await loadContentSocial(servers({ centralAccount: false, onRealm: false }).s)).toBeNull();
  });
});
