import { describe, expect, it } from 'vitest';
import { readWelcomeBoard, welcomeReady } from './welcomeRules';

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
