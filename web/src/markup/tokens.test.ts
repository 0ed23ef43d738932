import { describe, expect, it } from 'vitest';
import {
  encodeMessageContext,
  isMessageMentioningUser,
  parseForwardedLink,
  parseMessageContext,
} from './context';
import { buildShortcodeTable } from './emojiShortcodes';
import {
  buildExpressionToken,
  expressionImageUrl,
  normalizeExpressionName,
  normalizeOutgoingTokens,
  sanitizeBracketTokens,
  splitExpressionTokens,
} from './tokens';

const REALM = 'https://realm.test:8443';
const OTHER = 'https://other.test';

describe('expression tokens', () => {
  it.each([
    ['  Pepe-Happy!  ', 'pepe-happy'],
    ['ÄBC_1', 'bc_1'],
    ['x'.repeat(70), 'x'.repeat(64)],
  ])('normalises the name %j to %j', (raw, name) => {
    expect(normalizeExpressionName(raw)).toBe(name);
  });

  it.each([
    [['emote', 'Wave', `${REALM}/ugc/expressions/w.png`, REALM, null], ':wave:'],
    [['emote', 'Wave', '/ugc/expressions/w.png', REALM, null], ':wave:'],
    [['sticker', 'Cat', `${OTHER}/uploads/expressions/c.png`, REALM, null], `:${OTHER}:sticker:cat:`],
    [['emote', 'Mine', 'https://central.test/ugc/expressions/m.png', REALM, 'User-42'], ':https://central.test:mine:user-42:'],
    [['emote', '!!!', null, REALM, null], ''],
  ] as const)('builds %j as %j', ([kind, name, source, realm, owner], token) => {
    expect(buildExpressionToken(kind, name, source, realm, owner)).toBe(token);
  });

  it('finds every form, case-insensitively, and leaves names with blanks as text', () => {
    const parts = splitExpressionTokens(`a :Wave: :sticker:Cat: :pepe:owner_1: :${OTHER}:sticker:x:abc: [[EMOTE:n|/u]] :sk ull:`);
    expect(parts.filter((p) => typeof p !== 'string')).toEqual([
      { form: 'shortcode', raw: ':Wave:', origin: null, sticker: false, name: 'wave', ownerId: null },
      { form: 'shortcode', raw: ':sticker:Cat:', origin: null, sticker: true, name: 'cat', ownerId: null },
      { form: 'shortcode', raw: ':pepe:owner_1:', origin: null, sticker: false, name: 'pepe', ownerId: 'owner_1' },
      { form: 'shortcode', raw: `:${OTHER}:sticker:x:abc:`, origin: OTHER, sticker: true, name: 'x', ownerId: 'abc' },
      { form: 'bracket', raw: '[[EMOTE:n|/u]]', kind: 'emote', name: 'n', address: '/u' },
    ]);
    expect(parts.at(-1)).toBe(' :sk ull:');
  });

  // may use external emotes, may use external stickers
  it.each([
    ['no tokens here', true, true, 'no tokens here'],
    [':Wave:', false, false, ':wave:'],
    [':pepe:central-user:', false, false, ':pepe:'],
    [':pepe:central-user:', true, false, ':pepe:central-user:'],
    [`:${OTHER}:pepe:`, false, false, ':pepe:'],
    [`:${OTHER}:pepe:`, true, false, `:${OTHER}:pepe:`],
    [`:${OTHER}:sticker:cat:owner1:`, false, true, `:${OTHER}:sticker:cat:owner1:`],
    [`:${OTHER}:sticker:cat:owner1:`, true, false, ':sticker:cat:'],
    [`:${REALM}:pepe:owner1:`, true, true, ':pepe:owner1:'],
    [`:${REALM}:pepe:owner1:`, false, true, ':pepe:'],
  ])('sends %j (emotes %s, stickers %s) as %j', (text, emotes, stickers, sent) => {
    expect(normalizeOutgoingTokens(text, REALM, emotes, stickers)).toBe(sent);
  });

  it.each([
    ['[[emote:wave|https://realm.test:8443/ugc/expressions/w.png]]', false, '[[emote:wave|https://realm.test:8443/ugc/expressions/w.png]]'],
    ['[[emote:wave|/uploads/expressions/w.png]]', false, '[[emote:wave|/uploads/expressions/w.png]]'],
    ['[[emote:wave|https://realm.test:8443/avatars/w.png]]', true, ':wave:'],
    ['[[emote:wave|/avatars/w.png]]', true, ':wave:'],
    ['[[emote:wave|https://other.test/ugc/expressions/w.png]]', false, ':wave:'],
    ['[[emote:wave|https://other.test/ugc/expressions/w.png]]', true, '[[emote:wave|https://other.test/ugc/expressions/w.png]]'],
    ['[[sticker: |nope]]', true, ':sticker:'],
    ['[[emote:a|https%3A%2F%2Frealm.test%3A8443%2Fugc%2Fexpressions%2Fa.png]]', false, '[[emote:a|https%3A%2F%2Frealm.test%3A8443%2Fugc%2Fexpressions%2Fa.png]]'],
    ['[[EMOTE:a|/avatars/a.png]]', false, '[[EMOTE:a|/avatars/a.png]]'],
  ])('sanitises %j (external %s) to %j', (text, external, out) => {
    expect(sanitizeBracketTokens(text, REALM, external, external)).toBe(out);
  });

  it.each([
    ['https://cdn.test/ugc/expressions/a.png', null, 'https://cdn.test/ugc/expressions/a.png'],
    ['https%3A%2F%2Fcdn.test%2Fugc%2Fexpressions%2Fa.png', null, 'https://cdn.test/ugc/expressions/a.png'],
    ['/uploads/expressions/a.png', REALM, 'https://realm.test:8443/uploads/expressions/a.png'],
    ['/uploads/expressions/a.png', null, null],
    ['https://cdn.test/avatars/a.png', null, null],
    ['javascript:alert(1)//ugc/expressions/', null, null],
    ['//evil.test/ugc/expressions/a.png', REALM, null],
  ])('takes the image address %j (realm %j) as %j', (address, realm, url) => {
    expect(expressionImageUrl(address, realm, null)).toBe(url);
  });
});

describe('Unicode shortcodes', () => {
  it('keeps the first set that names a shortcode and adds the skulls', () => {
    const table = buildShortcodeTable(
      [{ hexcode: '1F600', unicode: '😀' }, { hexcode: '1F44B', unicode: '👋', skins: [{ hexcode: '1F44B-1F3FB', unicode: '👋🏻' }] }],
      [{ '1F600': 'grinning' }, { '1F44B': ['wave', 'grinning'], '1F44B-1F3FB': ':wave_tone1:' }],
    );
    expect(Object.fromEntries(table)).toEqual({ grinning: '😀', wave: '👋', wave_tone1: '👋🏻', skull: '💀', skull_crossbones: '☠️' });
  });
});

describe('message context marker', () => {
  it('round-trips reply and forward contexts with Unicode', () => {
    const text = encodeMessageContext({ kind: 'reply', authorLabel: 'Zoë', previewText: 'héllo 👋' }, '  the body \n');
    expect(text).toMatch(/^\[\[qzdmctx:[A-Za-z0-9+/=]+\]\]\nthe body$/);
    expect(parseMessageContext(text)).toEqual({ kind: 'reply', authorLabel: 'Zoë', previewText: 'héllo 👋', bodyText: 'the body', source: 'structured' });
    const bare = encodeMessageContext({ kind: 'forward', authorLabel: 'a', previewText: '' }, '');
    expect(bare).not.toContain('\n');
    expect(parseMessageContext(bare)).toMatchObject({ kind: 'forward', previewText: '(attachment)', bodyText: '' });
  });

  it.each([
    ['> Replying to bob: hi there\nmy answer', { kind: 'reply', authorLabel: 'bob', previewText: 'hi there', bodyText: 'my answer', source: 'legacy' }],
    ['[Forwarded from ann] a pic', { kind: 'forward', authorLabel: 'ann', previewText: 'a pic', bodyText: '', source: 'legacy' }],
    [`[[qzdmctx:${btoa(JSON.stringify({ v: 2, kind: 'reply', authorLabel: 'x', previewText: 'y' }))}]]`, null],
    [`[[qzdmctx:${btoa(JSON.stringify({ v: 1, kind: 'quote', authorLabel: 'x', previewText: 'y' }))}]]`, null],
    ['[[qzdmctx:!!!]]', null],
    ['just text', null],
  ])('reads %j', (text, context) => {
    expect(parseMessageContext(text)).toEqual(context);
  });
});

describe('forwarded-link body', () => {
  it.each([
    ['{"__vantoria_fwd__":{"s":"Guild","t":5,"u":"https://cdn.test/a.png"}}', { realmName: 'Guild', at: 5, url: 'https://cdn.test/a.png' }],
    ['{"__vantoria_fwd__":{"u":"http://x.test/"}}', { realmName: 'Unknown', at: null, url: 'http://x.test/' }],
    ['{"__vantoria_fwd__":{"u":"javascript:alert(1)"}}', null],
    ['{"__vantoria_fwd__":{"u":"/uploads/a.png"}}', null],
    ['{"__vantoria_fwd__":{"u":" java\\tscript:x"}}', null],
    [' {"__vantoria_fwd__":{"u":"https://x.test/"}}', null],
    ['{"__vantoria_fwd__":', null],
  ])('reads %j', (text, link) => {
    expect(parseForwardedLink(text)).toEqual(link);
  });
});

describe('mentions', () => {
  const user = { username: 'bob.b', id: 42 };
  it.each([
    ['hi @bob.b', null, true],
    ['hi @BOB.B!', null, true],
    ['hi @bobxb', null, false],
    ['mail a@bob.b', null, false],
    ['@bob.bert', null, false],
    ['ping @42', null, true],
    ['ping @421', null, false],
    ['@everyone look', 'everyone', true],
    ['@everyone look', 'mentions', false],
    ['@here look', 'everyone', true],
    ['a lone @ sign', null, false],
  ])('%j with scope %j is %s', (text, scope, expected) => {
    const alias = text.includes('@here') ? 'here' : null;
    expect(isMessageMentioningUser(text, user, alias, scope)).toBe(expected);
    expect(isMessageMentioningUser(text, { id: null }, alias, 'user')).toBe(false);
  });
});
