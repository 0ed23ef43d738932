import { describe, expect, it } from 'vitest';
import {
  isExternalSource,
  isSourceBlocked,
  pickEmoji,
  pickerSources,
  pickExpression,
  selectedSource,
  filterByName,
  type ExpressionPick,
  type PickerSource,
  type SourceInputs,
} from './pickerSources';

const CENTRAL = 'http://central.test';
const both = { canUseExternalEmotes: true, canUseExternalStickers: true };
const none = { canUseExternalEmotes: false, canUseExternalStickers: false };

const central = (over: Partial<SourceInputs> = {}): SourceInputs => ({
  isCentral: true,
  realms: [
    { url: 'http://zeta.test', name: 'Zeta', token: 'tz' },
    { url: 'http://alpha.test', name: '', serverName: 'Alpha', token: 'ta' },
    { url: 'http://home.test', name: 'Home', icon: 'http://home.test/i.png', token: 'th' },
    { url: 'http://bare.test', token: null },
  ],
  current: { url: 'http://home.test', name: 'Home info' },
  centralOrigin: CENTRAL,
  avatar: 'http://central.test/a.png',
  ...both,
  ...over,
});

const names = (sources: PickerSource[]) => sources.map((s) => s.name);

describe('picker sources', () => {
  it('lists Personal, the current realm, the others by name, and Default last', () => {
    const sources = pickerSources(central());
    expect(names(sources)).toEqual(['Personal', 'Home', 'Alpha', 'http://bare.test', 'Zeta', 'Default']);
    expect(sources.map((s) => s.mark)).toEqual(['P', 'H', 'A', 'H', 'Z', '★']);
    expect(sources[0]).toMatchObject({ kind: 'personal', icon: 'http://central.test/a.png' });
    expect(sources[1]).toMatchObject({ id: 'realm:http://home.test', isCurrent: true, token: 'th', icon: 'http://home.test/i.png' });
    expect(sources.filter((s) => s.isCurrent)).toHaveLength(1);
  });

  it.each([
    ['without either outside right', none, ['Personal', 'Home', 'Default']],
    ['with the emote right only', { canUseExternalEmotes: true, canUseExternalStickers: false }, ['Personal', 'Home', 'Alpha', 'http://bare.test', 'Zeta', 'Default']],
  ])('%s', (_, rights, expected) => {
    expect(names(pickerSources(central(rights)))).toEqual(expected);
  });

  it.each([
    ['a local account: the session realm as "Current Server"', { isCentral: false, realms: [], current: { url: 'http://local.test', name: null } }, ['Current Server', 'Default']],
    ['a local account: the session realm by name', { isCentral: false, realms: [], current: { url: 'http://local.test', name: 'Town' } }, ['Town', 'Default']],
    ['a central account whose realm in view is not listed', { current: { url: 'http://new.test', name: null } }, ['Personal', 'Current Server', 'Alpha', 'Home', 'http://bare.test', 'Zeta', 'Default']],
    ['a realm in view on the central origin is not added', { realms: [], current: { url: `${CENTRAL}/`, name: 'C' } }, ['Personal', 'Default']],
    ['nothing in view', { realms: [], current: null }, ['Personal', 'Default']],
  ])('%s', (_, over, expected) => {
    expect(names(pickerSources(central(over as Partial<SourceInputs>)))).toEqual(expected);
  });

  it('counts Personal and other realms as outside, blocked per tab by the matching right', () => {
    const [personal, home, alpha, , , def] = pickerSources(central());
    expect([personal, home, alpha, def].map(isExternalSource)).toEqual([true, false, true, false]);
    const emotesOnly = { canUseExternalEmotes: true, canUseExternalStickers: false };
    expect([personal, home, alpha, def].map((s) => isSourceBlocked(s, 'emojis', emotesOnly))).toEqual([false, false, false, false]);
    expect([personal, home, alpha, def].map((s) => isSourceBlocked(s, 'stickers', emotesOnly))).toEqual([true, false, true, false]);
    const limited = pickerSources(central(none));
    expect(limited.filter((s) => isSourceBlocked(s, 'emojis', none) && isSourceBlocked(s, 'stickers', none)).map((s) => s.name)).toEqual(['Personal']);
  });

  it('selects the pick while listed, else the current realm, else Personal, else the first', () => {
    const sources = pickerSources(central());
    expect(selectedSource(sources, 'realm:http://zeta.test')?.name).toBe('Zeta');
    expect(selectedSource(sources, 'realm:http://gone.test')?.name).toBe('Home');
    expect(selectedSource(pickerSources(central({ current: null })), null)?.name).toBe('Personal');
    expect(selectedSource(pickerSources(central({ isCentral: false, current: null })), null)?.name).toBe('Default');
    // a pick that disappears with the rights falls back
    expect(selectedSource(pickerSources(central(none)), 'realm:http://zeta.test')?.name).toBe('Home');
    expect(selectedSource([], null)).toBeNull();
  });
});

describe('picking', () => {
  const [personal, home, alpha, , , def] = pickerSources(central());
  const pick = (over: Partial<ExpressionPick>): ExpressionPick => ({
    expression: { name: 'Blob', file_url: '/uploads/expressions/blob.png', variants: { '32': '/e/32.png', '96': '/e/96.png', '128': '/e/128.png' } },
    kind: 'emote',
    source: home,
    centralUrl: CENTRAL,
    currentRealmUrl: 'http://home.test',
    userId: 'u-7',
    rights: both,
    ...over,
  });
  const compose = { kind: 'compose' } as const;
  const react = { kind: 'react', messageId: 'm1' } as const;

  it('a Unicode emoji reacts in reaction mode, else goes in as text', () => {
    expect(pickEmoji(react, '😀')).toEqual({ kind: 'react', messageId: 'm1', emoji: '😀' });
    expect(pickEmoji(compose, '😀')).toEqual({ kind: 'insertText', text: '😀' });
  });

  it.each([
    ['a current realm emote: local token, 64 px choice', pick({}), { kind: 'insertImage', token: ':blob:', src: 'http://home.test/e/32.png', name: 'Blob' }],
    [
      'a sticker of another realm: its origin, 320 px choice',
      pick({ kind: 'sticker', source: alpha, expression: { name: 'big', variants: { '160': '/s/160.png', '512': '/s/512.png' } } }),
      { kind: 'insertImage', token: ':http://alpha.test:sticker:big:', src: 'http://alpha.test/s/160.png', name: 'big' },
    ],
    [
      'a personal emote with its owner',
      pick({ source: personal, expression: { name: 'me', file_url: '/ugc/expressions/me.png', owner_id: 'Owner-1' } }),
      { kind: 'insertImage', token: ':http://central.test:me:owner-1:', src: 'http://central.test/ugc/expressions/me.png', name: 'me' },
    ],
    [
      'a personal emote without owner uses the user',
      pick({ source: personal, expression: { name: 'me', file_url: '/ugc/expressions/me.png' } }),
      { kind: 'insertImage', token: ':http://central.test:me:u-7:', src: 'http://central.test/ugc/expressions/me.png', name: 'me' },
    ],
    ['an outside emote without the emote right', pick({ source: alpha, rights: { canUseExternalEmotes: false, canUseExternalStickers: true } }), { kind: 'none' }],
    ['a personal sticker without the sticker right', pick({ source: personal, kind: 'sticker', rights: { canUseExternalEmotes: true, canUseExternalStickers: false } }), { kind: 'none' }],
    ['the current realm needs no outside right', pick({ rights: none }), { kind: 'insertImage', token: ':blob:', src: 'http://home.test/e/32.png', name: 'Blob' }],
    ['a name that normalises to nothing', pick({ expression: { name: '!!', file_url: '/x.png' } }), { kind: 'none' }],
    ['an unusable address', pick({ expression: { name: 'bad', file_url: 'javascript:alert(1)' } }), { kind: 'none' }],
    ['the Default source has no expressions', pick({ source: def }), { kind: 'none' }],
  ])('%s', (_, input, expected) => {
    expect(pickExpression(compose, input)).toEqual(expected);
  });

  it('in reaction mode the token is the reaction', () => {
    expect(pickExpression(react, pick({ source: alpha }))).toEqual({ kind: 'react', messageId: 'm1', emoji: ':http://alpha.test:blob:' });
    expect(pickExpression(react, pick({ source: alpha, rights: none }))).toEqual({ kind: 'none' });
  });

  it('filters by name in any case', () => {
    const list = [{ name: 'PartyBlob' }, { name: 'wave' }];
    expect(filterByName(list, ' blob ')).toEqual([{ name: 'PartyBlob' }]);
    expect(filterByName(list, '')).toEqual(list);
  });
});
