import { afterEach, describe, expect, it, vi } from 'vitest';
import { followServerAddress, inviteLinkOf, isAnswered, parseInviteLink, readWelcomeSettings, toggleAnswer, type WelcomeQuestion } from './inviteRules';

describe('invite links', () => {
  it.each([
    ['https://vantoria.app/invite/abcd', 'https://vantoria.app/invite/abcd'],
    ['https://eu.vantoria.app/app/invite/abcd', 'https://eu.vantoria.app/invite/abcd'],
    ['https://vantoria.app/invite/ab_c-D9/', 'https://vantoria.app/invite/ab_c-D9'],
    ['https://vantoria.app/invite/abc', null],
    ['https://evilvantoria.app/invite/abcd', null],
    ['https://vantoria.app.evil.test/invite/abcd', null],
    ['https://vantoria.app/other/abcd', null],
    ['javascript:alert(1)//vantoria.app/invite/abcd', null],
  ])('%s is recognised as %s', (text, canonical) => {
    expect(parseInviteLink(text, 'vantoria.app')?.canonical ?? null).toBe(canonical);
  });

  it('shows the central link, or the page origin when the central link points at a loopback host', () => {
    const created = { code: 'abcd', centralUrl: 'http://localhost:4100/invite/abcd', directUrl: 'http://realm/invite/abcd' };
    expect(inviteLinkOf(created, 'https://vantoria.app')).toBe('https://vantoria.app/invite/abcd');
    expect(inviteLinkOf(created, 'http://127.0.0.1:5000')).toBe('http://localhost:4100/invite/abcd');
    expect(inviteLinkOf({ code: 'x', directUrl: 'http://realm/invite/x' }, 'https://a')).toBe('http://realm/invite/x');
  });
});

describe('following an address from a server', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['/app', 'route', '/app'],
    ['https://page.test/app?x=1', 'route', '/app?x=1'],
    ['http://realm.test:3000', 'external', 'http://realm.test:3000/'],
    ['javascript:alert(1)', 'refused', null],
    ['data:text/html,<script>1</script>', 'refused', null],
    ['//evil.test/x', 'refused', null],
    ['java\tscript:alert(1)', 'refused', null],
    [42, 'refused', null],
  ])('%j is %s', (address, result, target) => {
    const navigate = vi.fn();
    const openWindow = vi.fn();
    expect(followServerAddress(address, { navigate, openWindow, pageOrigin: 'https://page.test' })).toBe(result);
    const went = navigate.mock.calls[0]?.[0] ?? openWindow.mock.calls[0]?.[0] ?? null;
    expect(went).toBe(target);
  });

  it('opens http(s) addresses through the desktop opener when there is one', async () => {
    const openExternal = vi.fn(async () => true);
    vi.stubGlobal('electron', { openExternal });
    const openWindow = vi.fn();
    followServerAddress('https://realm.test', { navigate: vi.fn(), openWindow, pageOrigin: 'kevra://localhost' });
    await Promise.resolve();
    expect(openExternal).toHaveBeenCalledWith('https://realm.test/');
    expect(openWindow).not.toHaveBeenCalled();
  });
});

describe('onboarding answers', () => {
  const multi: WelcomeQuestion = { id: 'q1', question: '', allowMultiple: true, required: true, answers: [] };
  const single: WelcomeQuestion = { id: 'q2', question: '', allowMultiple: false, required: false, answers: [] };
  it('toggle in and out; a cleared question stays as an empty list or null', () => {
    let a = toggleAnswer({}, multi, 'a1');
    a = toggleAnswer(a, multi, 'a2');
    expect(a).toEqual({ q1: ['a1', 'a2'] });
    a = toggleAnswer(toggleAnswer(a, multi, 'a1'), multi, 'a2');
    expect(a).toEqual({ q1: [] });
    expect(isAnswered(a, multi)).toBe(false);
    a = toggleAnswer(toggleAnswer(a, single, 'b1'), single, 'b2');
    expect(a.q2).toBe('b2');
    a = toggleAnswer(a, single, 'b2');
    expect(a).toEqual({ q1: [], q2: null });
  });
});

describe('welcome settings', () => {
  const EMPTY = { questions: [], rulesMode: 'structured', rules: [], rulesMarkdown: '', bg: null, serverIcon: null };

  it('reads the questions, rules and images a realm sends', () => {
    expect(
      readWelcomeSettings({
        questions: [{ id: 1, question: 'Why?', allow_multiple: true, required: true, answers: [{ id: 'a', text: 'Fun', emoji: '🎲' }] }],
        rulesMode: 'markdown',
        rules: [{ id: 'r1', content: 'Be kind' }],
        rulesMarkdown: '# Rules',
        bg: '/bg.png',
        serverIcon: '/icon.png',
      }),
    ).toEqual({
      questions: [{ id: '1', question: 'Why?', allowMultiple: true, required: true, answers: [{ id: 'a', text: 'Fun', emoji: '🎲' }] }],
      rulesMode: 'markdown',
      rules: [{ id: 'r1', content: 'Be kind' }],
      rulesMarkdown: '# Rules',
      bg: '/bg.png',
      serverIcon: '/icon.png',
    });
  });

  it.each([null, 'rules', 5, [{ questions: [] }]])('reads %j as empty settings', (value) => {
    expect(readWelcomeSettings(value)).toEqual(EMPTY);
  });

  it.each([
    [{ questions: { id: 'q' }, rules: 'Be kind', rulesMarkdown: 5, bg: '', serverIcon: 7, rulesMode: 'html' }, { ...EMPTY, rulesMarkdown: '5' }],
    [{ questions: [null, ['q'], 'q', { question: 'Who?' }], rules: [[], { content: 'One' }] }, {
      ...EMPTY,
      questions: [{ id: '', question: 'Who?', allowMultiple: false, required: false, answers: [] }],
      rules: [{ id: '', content: 'One' }],
    }],
    [{ questions: [{ id: 'q', allow_multiple: 'yes', required: 1, answers: [{ id: {}, text: ['t'] }, 'a', []] }] }, {
      ...EMPTY,
      questions: [{ id: 'q', question: '', allowMultiple: false, required: false, answers: [{ id: '', text: '', emoji: '' }] }],
    }],
  ])('reads the malformed parts of %j as empty', (value, expected) => {
    expect(readWelcomeSettings(value)).toEqual(expected);
  });
});
