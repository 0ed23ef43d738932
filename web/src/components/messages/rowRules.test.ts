import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { MessageContextBlock } from './MessageContextBlock';
import { nicknamesOf } from './nicknames';
import { flowHash, roleIconSource, roleNameStyle, styleColours } from './roleStyle';
import { authorDisplayName, contextLines, mentionsUser, rowHighlightClass, touchGesture, touchMenuPoint, type ContextFields, type MentionNames } from './rowRules';

describe('author name', () => {
  it.each<[string | null, string | null, string, string]>([
    ['Bobby', 'Robert', 'bob', 'Bobby'],
    [null, 'Robert', 'bob', 'Robert'],
    ['  ', '', 'bob', 'bob'],
    [null, '   ', 'bob', 'bob'],
  ])('nickname %j, display name %j, username %j → %j', (nick, display, user, shown) => {
    expect(authorDisplayName(nick, display, user)).toBe(shown);
  });

  it('reads nicknames from the persisted store record, ignoring anything else', () => {
    expect(nicknamesOf(JSON.stringify({ state: { nicknames: { '2': 'Bobby', '3': '', '4': 7 } }, version: 0 }))).toEqual({ '2': 'Bobby' });
    expect(nicknamesOf(JSON.stringify({ nicknames: { '2': 'Bobby' } }))).toEqual({ '2': 'Bobby' });
    for (const bad of [null, '', 'not json', '[1]', '{"state":{"nicknames":["x"]}}']) expect(nicknamesOf(bad)).toEqual({});
  });
});

describe('context lines', () => {
  // 2024-03-07 14:05 local time, "Today" for `now`
  const now = new Date(2024, 2, 7, 18, 0);
  const at = Math.floor(new Date(2024, 2, 7, 14, 5).getTime() / 1000);
  it.each<[string, ContextFields, string[]]>([
    ['nothing', {}, []],
    ['bot command', { interaction: { invokerName: 'ana', command: 'roll' } }, ['ana used /roll']],
    ['reply', { reply_to: { username: 'bob', content: 'first\nsecond  \n third' } }, ['Replying to bob | first second third']],
    ['forward from a user in a channel', { forward_from_user: 'bob', forward_from_channel: 'general', forward_from_at: at }, ['Forwarded from bob in #general']],
    ['forward from a user', { forward_from_user: 'bob' }, ['Forwarded from bob']],
    ['forward from a channel only', { forward_from_channel: 'news', forward_from_at: at }, ['↗ Forwarded from news • Today at 2:05 PM']],
    ['forward from a channel, time as text', { forward_from_channel: 'news', forward_from_at: String(at) }, ['↗ Forwarded from news • Today at 2:05 PM']],
    ['forward from a channel without a time', { forward_from_channel: 'news', forward_from_at: 'soon' }, ['↗ Forwarded from news']],
    ['blank forward origin', { forward_from_user: ' ', forward_from_channel: '' }, []],
    [
      'all three, in order',
      { interaction: { invokerName: 'ana', command: 'ask' }, reply_to: { username: 'bob', content: 'q' }, forward_from_user: 'cy' },
      ['ana used /ask', 'Replying to bob | q', 'Forwarded from cy'],
    ],
  ])('%s', (_, fields, texts) => {
    expect(contextLines(fields, '12', now).map((l) => (l.kind === 'reply' ? `${l.text} | ${l.replied}` : l.text))).toEqual(texts);
  });

  it('draws the replied text without links or embeds', () => {
    const lines = contextLines({ reply_to: { username: 'bob', content: 'see https://news.test/1 and **this**' } });
    const html = renderToStaticMarkup(createElement(MessageContextBlock, { lines }));
    expect(html).toContain('Replying to bob');
    expect(html).toContain('https://news.test/1');
    expect(html).toContain('<strong>this</strong>');
    expect(html).not.toMatch(/<a |<iframe|preview-card/);
  });
});

describe('mention highlight', () => {
  const me: MentionNames = { username: 'ana', accountId: '42', alias: '@everyone' };
  it.each<[string, boolean]>([
    ['hi @ana', true],
    ['@ANA look', true],
    ['ping @42', true],
    ['@everyone news', true],
    ['mail ana@ana.test', false],
    ['@anabel hi', false],
    ['@420', false],
    ['no names here', false],
  ])('%j → %s', (content, highlighted) => {
    expect(mentionsUser(content, me)).toBe(highlighted);
  });

  it('uses the realm alias and needs a user', () => {
    expect(mentionsUser('@here now', { ...me, alias: '@here' })).toBe(true);
    expect(mentionsUser('@everyone now', { ...me, alias: '@here' })).toBe(false);
    expect(mentionsUser('hi @ana', null)).toBe(false);
  });

  it('a jump wins over a mention, a mention over a pin, a pin over a scheduled message', () => {
    const h = (highlighted: boolean, mentioned: boolean, pinned: boolean, scheduled: boolean) => rowHighlightClass({ highlighted, mentioned, pinned, scheduled });
    expect(h(true, true, true, true)).toBe('bg-accent/10');
    expect(h(false, true, true, true)).toContain('message-mention');
    expect(h(false, false, true, true)).toBe('bg-accent/5');
    expect(h(false, false, false, true)).toBe('bg-bg-hover/30');
    expect(h(false, false, false, false)).toBe('');
  });
});

describe('touch gestures', () => {
  it.each<[string, number, number, boolean, ReturnType<typeof touchGesture>]>([
    ['held 500 ms still', 500, 0, false, 'menu'],
    ['held 500 ms moving 10 px', 500, 10, false, 'menu'],
    ['held 500 ms moving 11 px', 500, 11, false, null],
    ['held 499 ms', 499, 0, false, null],
    ['tap of 299 ms moving 9 px', 299, 9, true, 'toggle-bar'],
    ['tap of 300 ms', 300, 0, true, null],
    ['tap moving 10 px', 100, 10, true, null],
    ['release after a long hold', 800, 0, true, null],
  ])('%s', (_, heldMs, movedPx, released, outcome) => {
    expect(touchGesture({ heldMs, movedPx, released })).toBe(outcome);
  });

  it('opens the menu 60 px above the finger', () => {
    expect(touchMenuPoint(120, 400)).toEqual({ x: 120, y: 340 });
  });
});

describe('role name styles', () => {
  it('draws solid, glow, gradient and flowing names, with their one colour', () => {
    expect(roleNameStyle('#e74c3c', 'solid', null)).toEqual({ style: { color: '#e74c3c' }, colour: '#e74c3c' });
    expect(roleNameStyle('#e74c3c', 'glow', null).style.textShadow).toBe('0 0 8px #e74c3c, 0 0 20px #e74c3c');
    const gradient = roleNameStyle('#111', 'gradient', '["#ff0000","#00ff00"]');
    expect(gradient.style.backgroundImage).toBe('linear-gradient(to right, #ff0000, #00ff00)');
    expect(gradient.colour).toBe('#ff0000');
    // a gradient with one colour falls back to the plain colour
    expect(roleNameStyle('#111', 'gradient', '["#ff0000"]').style).toEqual({ color: '#111' });
    const flow = roleNameStyle(null, 'rgb_flow', '["#f00","#0f0","#00f"]');
    expect(flow.style.backgroundImage).toBe('linear-gradient(to right, #f00 0%, #0f0 17%, #00f 33%, #f00 50%, #0f0 67%, #00f 83%, #f00 100%)');
    expect(flow.className).toBe(`vantoria-rgb-${flowHash('#f00,#0f0,#00f')}`);
    expect(roleNameStyle(null, null, null)).toEqual({ style: {}, colour: null });
  });

  it('hashes like 31·h + code, 32-bit, absolute, base 36', () => {
    let h = 0;
    for (const ch of 'abc') h = (h * 31 + ch.charCodeAt(0)) | 0;
    expect(flowHash('abc')).toBe(Math.abs(h).toString(36));
    expect(flowHash('#ff0000,#00ff00,#0000ff,#ffffff')).toMatch(/^[0-9a-z]+$/);
  });

  it('takes only plain colours from the realm', () => {
    expect(styleColours('["#fff","rgb(1, 2, 3)","red","red), url(https://x.test/t.png","url(x)"]')).toEqual(['#fff', 'rgb(1, 2, 3)', 'red']);
    expect(roleNameStyle('red;background:url(https://x.test)', 'solid', null)).toEqual({ style: {}, colour: null });
    expect(styleColours('not json')).toEqual([]);
  });

  it('shows a role icon path as an image on the realm and an emoji as text', () => {
    expect(roleIconSource('/uploads/role.png', 'https://realm.test')).toBe('https://realm.test/uploads/role.png');
    expect(roleIconSource('⭐', 'https://realm.test')).toBeNull();
    expect(roleIconSource('javascript:alert(1).png', 'https://realm.test')).toBeNull();
  });
});
