import { describe, expect, it } from 'vitest';
import { mergeProfiles, normaliseProfile } from './profile';
import {
  accountAgeBadge, accountYears, badgeImageKind, badgeRow, normaliseSocialConfig, parseYoutubeChannel, streakTitle, streakValue, tierOf,
} from './social';

describe('profile records', () => {
  it('reads either case with the defaults and drops badges without a text id and label', () => {
    const camel = normaliseProfile({ id: 7, username: 'bob', displayName: 'Robert', isBot: 1, socialProfileEnabled: true, badges: [{ id: 'b', label: 'Beta', awardedAt: 5 }, { id: 3, label: 'x' }, { label: 'no id' }] });
    const snake = normaliseProfile({ id: '7', username: 'bob', display_name: 'Robert', is_bot: true, social_profile_enabled: 1, badges: [{ id: 'b', label: 'Beta', awarded_at: 5 }] });
    expect(camel).toEqual(snake);
    expect(camel).toMatchObject({ id: '7', role: 'member', accountType: 'local', status: 'invisible', isOwner: false, verified: false, isBot: true, badges: [{ id: 'b', label: 'Beta', awardedAt: 5 }] });
    expect(normaliseProfile({})).toMatchObject({ id: '', username: '', clients: [], botRequestedScopes: [], ongoingInfractions: [], socialProfileConfig: null });
    expect(normaliseProfile([1])).toBeNull();
    expect(normaliseProfile({ is_owner: 'yes', verified: 'true' })).toMatchObject({ isOwner: false, verified: false });
  });

  it('merges a central account\'s realm profile with its central profile by the field rules', () => {
    const realm = normaliseProfile({ id: '2', accountType: 'central', displayName: '', bio: 'realm bio', pronouns: 'they', customStatusText: 'realm status', verified: false, serverJoinDate: 100, centralJoinDate: 50 })!;
    const central = normaliseProfile({ id: 'c-2', accountType: 'central', displayName: 'Central Bob', bio: '', pronouns: 'he', customStatusText: 'central status', verified: true, centralJoinDate: 10, badges: [{ id: 'x', label: 'X' }], activityType: 'Playing', activityText: 'Chess' })!;
    expect(mergeProfiles(realm, central)).toMatchObject({
      displayName: 'Central Bob', bio: 'realm bio', pronouns: 'they', customStatusText: 'central status', verified: true, centralJoinDate: 10, serverJoinDate: 100,
      badges: [{ id: 'x', label: 'X' }], activityType: 'Playing', activityText: 'Chess',
    });
    const local = normaliseProfile({ id: '3', accountType: 'local', bio: 'mine' })!;
    expect(mergeProfiles(local, central)).toBe(local);
  });
});

describe('social profile configuration', () => {
  it.each([
    ['not an object', 'text', null],
    ['a list', [], null],
    ['nothing kept', { favoriteRealm: { name: '  ' }, links: [{ type: 'vimeo', url: 'https://x' }, { type: 'youtube', url: ' ' }] }, null],
    [
      'trimmed, verified only when exactly true',
      { favoriteRealm: { name: ' Realm ', url: 5 }, links: [{ type: 'youtube', url: ' https://youtube.com/@a ', label: ' A ', verified: 'true' }] },
      { favoriteRealm: { name: 'Realm', url: null, icon: null, banner: null }, links: [{ type: 'youtube', url: 'https://youtube.com/@a', label: 'A', image: null, banner: null, verified: false }] },
    ],
  ])('%s', (_, raw, expected) => {
    expect(normaliseSocialConfig(raw)).toEqual(expected);
  });
});

describe('badges', () => {
  it.each([
    [{ id: 'b', label: '2 year' }, 'Year2'],
    [{ id: 'b', label: 'Year 9' }, 'Year6'],
    [{ id: 'year_3', label: 'Veteran' }, 'Year3'],
    [{ id: 'b', label: 'Early', icon: 'beta' }, 'Beta'],
    [{ id: 'staff-1', label: 'Team' }, 'Staff'],
    [{ id: 'b', label: 'Sponsor' }, 'Supporter'],
    [{ id: 'b', label: 'Yearly event' }, null],
    [{ id: 'b', label: 'Founder' }, null],
  ])('%o → %s', (badge, kind) => {
    expect(badgeImageKind(badge)).toBe(kind);
  });

  it('orders the row BOT, Central Account, then listed badges with text, each id once', () => {
    const row = badgeRow({ isBot: true, accountType: 'central', badges: [{ id: 'a', label: ' A ', tone: 'odd' }, { id: 'a', label: 'again' }, { id: 'c', label: '  ' }, { id: 'd', label: 'D', description: ' desc ', icon: 'heart' }] });
    expect(row.map((b) => [b.label, b.description, b.tone, b.glyph])).toEqual([
      ['BOT', 'This is an automated bot account on this realm.', 'purple', 'bot'],
      ['Central Account', 'Uses Vantoria Central identity.', 'blue', 'globe'],
      ['A', 'A', 'accent', 'star'],
      ['D', 'desc', 'accent', 'heart'],
    ]);
    expect(accountAgeBadge(0)).toBeNull();
    expect(accountAgeBadge(8)).toMatchObject({ label: 'Year 8', description: 'Year 8 account age badge.', image: 'Year6' });
  });
});

describe('streaks', () => {
  it.each([
    [-5, 'Kitten Coin'], [0, 'Kitten Coin'], [3, 'Kitten Coin'], [4, 'Neko Hex'], [13, 'Guardian Zib'], [14, 'Zib Tome'], [19, 'Zib Tome'], [21, 'Tail Crest'],
    [99, 'Winged Neko'], [120, 'Claw Star'], [899, 'Mandala Paw'], [900, 'Astral Neko'], [5000, 'Astral Neko'],
  ])('%i days → %s', (days, label) => {
    expect(tierOf(days).label).toBe(label);
  });

  it('a central user with 3 badges and a 2-year-old account shows 19 days of "Zib Tome"; invisible shows 0; capped at 99', () => {
    const now = Date.UTC(2026, 11, 15);
    const years = accountYears(now / 1000 - 2.1 * 365.2425 * 86400, now);
    expect(years).toBe(2);
    const days = streakValue({ status: 'online', accountType: 'central', badges: [1, 2, 3] }, years);
    expect([days, streakTitle(days)]).toEqual([19, 'Zib Tome - 19 days']);
    expect(streakValue({ status: 'invisible', accountType: 'central', badges: [1] }, 5)).toBe(0);
    expect(streakValue({ status: 'online', accountType: 'local', badges: [] }, 0)).toBe(1);
    expect(streakValue({ status: 'online', accountType: 'local', badges: [] }, 30)).toBe(99);
    expect(streakTitle(1)).toBe('Kitten Coin - 1 day');
  });
});

describe('YouTube channel addresses', () => {
  it.each([
    ['https://www.youtube.com/@chan', 'https://www.youtube.com/@chan', '@chan'],
    ['  HTTPS://m.youtube.com/@chan/videos ', 'https://www.youtube.com/@chan', '@chan'],
    ['https://youtube.com/c/SomeName', 'https://www.youtube.com/c/SomeName', 'SomeName'],
    ['http://www.youtube.com/user/old', 'https://www.youtube.com/user/old', 'old'],
    ['https://youtube.com/channel/UC123', 'https://www.youtube.com/channel/UC123', null],
  ])('%s is a channel', (raw, canonical, label) => {
    expect(parseYoutubeChannel(raw)).toEqual({ canonical, label });
  });

  it.each(['https://www.youtube.com/', 'https://evil.example/@chan', 'https://youtube.com.evil.example/@chan', 'javascript:alert(1)//youtube.com/@a', 'youtube.com/@chan', 'https://youtube.com/watch?v=1', 'https://youtube.com/c/'])(
    '%s is refused',
    (raw) => {
      expect(parseYoutubeChannel(raw)).toBeNull();
    },
  );
});
