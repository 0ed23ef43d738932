import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { channelName, configFromForm, elapsedDetailed, favoriteRealmOf, statusText, STREAK_TIERS, tierDecorations, type EmblemDecoration } from '../../people';
import { avatarLetter, avatarSource, isAnimatedAvatar } from './avatarRules';
import { removalBody } from './moderation';
import { StreakEmblem } from './StreakEmblem';
import { bioParts } from './viewer/BioText';
import { createdInviteLink } from './viewer/InvitePanel';
import { isDefaultRole, rolesOf } from './viewer/RolesSection';

describe('avatars', () => {
  it.each([
    ['https://cdn.test/a.GIF?x=1', 'https://realm.test', 'https://cdn.test/a.GIF?x=1', true],
    ['/uploads/me.png', 'https://realm.test/', 'https://realm.test/uploads/me.png', false],
    ['/uploads/me.png', undefined, null, false],
    ['javascript:alert(1)', 'https://realm.test', null, false],
    ['//evil.test/x.png', 'https://realm.test', null, false],
    [null, 'https://realm.test', null, false],
  ] as const)('%s against %s', (src, base, url, animated) => {
    expect(avatarSource(src, base)).toBe(url);
    if (url) expect(isAnimatedAvatar(url)).toBe(animated);
  });

  it.each([['bob', 'B'], ['  émile', 'É'], ['', '?'], ['😀x', '😀']])('the letter of %j is %s', (name, letter) => {
    expect(avatarLetter(name)).toBe(letter);
  });
});

describe('moderation', () => {
  it.each([
    ['', {}],
    ['   ', {}],
    [' spam ', { reason: 'spam' }],
    ['x'.repeat(300), { reason: 'x'.repeat(256) }],
  ])('reason %j', (reason, body) => {
    expect(removalBody(reason)).toEqual(body);
  });
});

describe('viewer rules', () => {
  it('bios: http(s) runs become links, anything else stays text', () => {
    expect(bioParts('see https://a.test/x, or javascript:alert(1) and HTTP://B.test')).toEqual([
      { text: 'see ', url: null },
      { text: 'https://a.test/x,', url: 'https://a.test/x,' },
      { text: ' or javascript:alert(1) and ', url: null },
      { text: 'HTTP://B.test', url: 'http://b.test/' },
    ]);
  });

  it.each([
    [{ centralUrl: 'https://c.test/invite/x', directUrl: 'https://r.test/invite/x', code: 'x' }, 'https://c.test/invite/x'],
    [{ directUrl: 'https://r.test/invite/x', code: 'x' }, 'https://r.test/invite/x'],
    [{ code: 'abcd1234' }, 'https://page.test/invite/abcd1234'],
    [{ centralUrl: '', code: '' }, null],
    [null, null],
  ])('invite reply %j links to %s', (reply, link) => {
    expect(createdInviteLink(reply, 'https://page.test')).toBe(link);
  });

  it('the default role: the flagged one, else the role named "Member"', () => {
    const flagged = rolesOf([{ id: 1, name: 'Member' }, { id: 2, name: 'everyone', is_default: 1 }, { name: 'no id' }]);
    expect(flagged.map((r) => [r.id, isDefaultRole(r, flagged)])).toEqual([['1', false], ['2', true]]);
    const named = rolesOf([{ id: 1, name: 'Member' }, { id: 2, name: 'Mod' }]);
    expect(named.map((r) => isDefaultRole(r, named))).toEqual([true, false]);
  });

  it.each([
    [undefined, 'Offline'], ['invisible', 'Offline'], ['offline', 'Offline'], ['away', 'Away'], ['sleeping', 'Sleeping'], ['dnd', 'Online'], ['online', 'Online'],
  ])('status %s reads %s', (status, text) => {
    expect(statusText(status)).toBe(text);
  });

  it.each([
    [12, '12s'], [300, '5m 0s'], [2 * 3600 + 5 * 60, '2h 5m 0s'], [86400 + 2 * 3600 + 3 * 60 + 4, '1d 2h 3m 4s'], [-50, '0s'],
  ])('%i seconds ago reads %s', (ago, text) => {
    expect(elapsedDetailed(1000 - ago, 1000 * 1000)).toBe(text);
  });
});

describe('social form', () => {
  const registry = [
    { url: 'https://realm.test/', name: '', icon: '/i.png', info: { name: 'Realm Own', serverIcon: null, serverBanner: '/b.png' } },
    { url: 'https://other.test', name: 'Other', info: null },
  ];

  it('the favourite realm comes from the registry (URL compared loosely), else a stored one of the same address', () => {
    expect(favoriteRealmOf('HTTPS://REALM.test', registry, null)).toEqual({ name: 'Realm Own', url: 'https://realm.test/', icon: '/i.png', banner: '/b.png' });
    const stored = { name: 'Gone', url: 'https://gone.test', icon: null, banner: null };
    expect(favoriteRealmOf('https://gone.test/', registry, stored)).toBe(stored);
    expect(favoriteRealmOf('https://elsewhere.test', registry, stored)).toBeNull();
    expect(favoriteRealmOf('', registry, stored)).toBeNull();
  });

  it('links only for valid http(s) addresses; images only when valid', () => {
    const config = configFromForm(
      { favoriteRealmUrl: '', youtubeUrl: ' https://youtube.com/@a ', youtubeLabel: ' ', youtubeImage: 'javascript:x', youtubeBanner: 'https://img.test/b.png', youtubeVerified: true, twitchUrl: 'twitch.tv/x' },
      registry,
      null,
    );
    expect(config).toEqual({ favoriteRealm: null, links: [{ type: 'youtube', url: 'https://youtube.com/@a', label: null, image: null, banner: 'https://img.test/b.png', verified: true }] });
  });

  it.each([
    [{ type: 'youtube', url: 'https://youtube.com/@chan', label: 'Named' }, 'Named'],
    [{ type: 'youtube', url: 'https://youtube.com/c/Some%20One/videos', label: null }, 'Some One'],
    [{ type: 'twitch', url: 'https://twitch.tv/streamer', label: null }, 'streamer'],
    [{ type: 'twitch', url: 'https://twitch.tv/', label: null }, 'Twitch Channel'],
    [{ type: 'youtube', url: 'not a url', label: null }, 'YouTube Channel'],
  ] as const)('%o is named %s', (link, name) => {
    expect(channelName(link)).toBe(name);
  });
});

describe('streak emblem decorations', () => {
  // every tier, from the lowest: what its emblem wears besides outline and colours
  const EXPECTED: Array<[string, EmblemDecoration[]]> = [
    ['Kitten Coin', ['ears']],
    ['Neko Hex', ['ears']],
    ['Guardian Zib', ['ears']],
    ['Zib Tome', ['tail']],
    ['Tail Crest', ['tail']],
    ['Moon Kit', ['ears-pulse', 'pulse']],
    ['Scratch Mark', ['claws', 'pulse']],
    ['Tail Banner', ['tail', 'pulse']],
    ['Winged Neko', ['ears-pulse', 'pulse']],
    ['Claw Star', ['ring-spin', 'claws']],
    ['Crystal Paw', ['ring-spin', 'pads']],
    ['Cosmic Zib', ['ring-pulse', 'sparks', 'ears', 'pads']],
    ['Tide Paw', ['ring-pulse', 'sparks', 'pads']],
    ['Flame Zib', ['ring-pulse', 'sparks', 'glints', 'ears', 'pads']],
    ['Forest Paw', ['ring-pulse', 'sparks', 'glints', 'pads']],
    ['Sky Whisker', ['ring-pulse', 'sparks', 'glints', 'ears']],
    ['Geo Neko', ['ring-pulse', 'sparks', 'glints', 'pads']],
    ['Mandala Paw', ['ring-pulse', 'sparks', 'glints', 'pads']],
    ['Astral Neko', ['ring-pulse', 'sparks', 'glints', 'ears', 'pads']],
  ];

  it('covers the 19 tiers in order', () => {
    expect(EXPECTED.map(([label]) => label)).toEqual(STREAK_TIERS.map((t) => t.label));
  });

  it.each(EXPECTED.map(([label, decorations], i) => [label, STREAK_TIERS[i].min, decorations] as const))('%s (from %i days)', (label, min, decorations) => {
    expect(tierDecorations(STREAK_TIERS.find((t) => t.label === label)!)).toEqual(decorations);
    // the emblem draws each of them and nothing else; the number stays its only text
    const html = renderToStaticMarkup(createElement(StreakEmblem, { days: min }));
    const drawn = [...html.matchAll(/data-decoration="([^"]+)"/g)].map((m) => m[1]).sort();
    expect(drawn).toEqual(decorations.filter((d) => d !== 'pulse').sort());
    // subtle tiers pulse whole
    expect(html.slice(0, html.indexOf('>')).includes('animate-pulse')).toBe(decorations.includes('pulse'));
    expect(html.replace(/<[^>]+>/g, '')).toBe(String(min));
  });
});
