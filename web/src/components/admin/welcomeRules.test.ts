import { describe, expect, it } from 'vitest';
import { grantableRoles, readWelcomeBoard, revealableChannels, toggleId, welcomeReady } from './welcomeRules';

const q = (id: string) => ({ id, question: id, allow_multiple: false, required: false, answers: [] });

describe('welcome board readiness', () => {
  it.each([
    ['one question, markdown rules', [q('a')], 'markdown', '# Rules', [], false],
    ['two questions, markdown rules', [q('a'), q('b')], 'markdown', '# Rules', [], true],
    ['two questions, blank markdown', [q('a'), q('b')], 'markdown', '  \n', [{ id: 'r', content: 'x' }], false],
    ['two questions, one structured rule', [q('a'), q('b')], 'structured', '', [{ id: 'r', content: 'x' }], true],
    ['two questions, no structured rule', [q('a'), q('b')], 'structured', '# ignored', [], false],
  ] as const)('%s → %s', (_name, questions, rulesMode, rulesMarkdown, rules, ready) => {
    expect(welcomeReady({ questions: [...questions], rulesMode, rulesMarkdown, rules: [...rules] })).toBe(ready);
  });

  it('reads a board, dropping records without ids', () => {
    const board = readWelcomeBoard({
      enabled: true,
      bg: 5,
      rulesMode: 'other',
      rules: [{ id: 1, content: 'Be kind' }, { content: 'x' }],
      questions: [{ id: 'q1', question: 'Q', allow_multiple: 1, answers: [{ id: 'a', text: 'A', emoji: '', role_ids: [2, null, 'x'] }, { text: 'no id' }] }, { question: 'none' }],
    });
    expect(board).toEqual({
      enabled: true,
      bg: '',
      rulesMode: 'structured',
      rulesMarkdown: '',
      rules: [{ id: '1', content: 'Be kind' }],
      questions: [{ id: 'q1', question: 'Q', allow_multiple: true, required: false, answers: [{ id: 'a', text: 'A', emoji: null, role_ids: ['2', 'x'], channel_ids: [] }] }],
    });
  });
});

describe('answer choices', () => {
  it('offers every role but the default one, and basic and announcement channels only', () => {
    expect(grantableRoles([{ id: 1, name: '@everyone', is_default: 1 }, { id: 2, name: 'Mods', is_default: 0 }, { name: 'no id' }, 'x'])).toEqual([{ id: '2', name: 'Mods' }]);
    expect(
      revealableChannels([
        { id: 'a', name: 'general', type: 'basic' },
        { id: 'b', name: 'old', type: 'text' },
        { id: 'c', name: 'news', type: 'announcement' },
        { id: 'd', name: 'Lounge', type: 'voice' },
        { id: 'e', name: 'rules', type: 'rules' },
        { id: 'f', name: 'help', type: 'forum' },
      ]).map((c) => c.id),
    ).toEqual(['a', 'b', 'c']);
  });

  it.each([
    [['1', '2'], '2', ['1']],
    [['1'], '3', ['1', '3']],
    [[], '3', ['3']],
  ])('%j toggling %s → %j', (list, id, next) => expect(toggleId(list, id)).toEqual(next));
});
