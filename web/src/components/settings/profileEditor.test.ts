import { describe, expect, it, vi } from 'vitest';
import { editorAtOpening, readProfileReply, saveActivityEditor, type ActivityRequests } from './profileEditor';

const NOW = 1_750_000_000_500;
const NOW_S = 1_750_000_000;

/** Requests that record what they were asked and answer as the table says ("fail" rejects with a reply error). */
function requests(answers: Partial<Record<keyof ActivityRequests, unknown>> = {}) {
  const calls: [string, unknown?][] = [];
  const answer = (name: keyof ActivityRequests, arg?: unknown) => {
    calls.push(arg === undefined ? [name] : [name, arg]);
    const a = answers[name];
    if (a === 'fail') return Promise.reject(Object.assign(new Error('x'), { isAxiosError: true, response: { status: 500, data: {} } }));
    if (a instanceof Error) return Promise.reject(a);
    return Promise.resolve(a ?? {});
  };
  const r: ActivityRequests = {
    putActivity: vi.fn((body) => answer('putActivity', body)),
    deleteActivity: vi.fn(() => answer('deleteActivity')),
    putCustomStatus: vi.fn((text) => answer('putCustomStatus', text)),
    deleteCustomStatus: vi.fn(() => answer('deleteCustomStatus')),
  };
  return { r, calls };
}

describe('reading a profile reply', () => {
  it.each([
    ['camel case', { displayName: 'Al', customStatusText: 'brb', activityType: 'Playing', activityText: 'chess', activityStartedAt: 5 }],
    ['snake case', { display_name: 'Al', custom_status_text: 'brb', activity_type: 'Playing', activity_text: 'chess', activity_started_at: 5 }],
  ])('%s', (_, reply) => {
    expect(readProfileReply(reply)).toEqual({ displayName: 'Al', customStatusText: 'brb', activityType: 'Playing', activityText: 'chess', activityStartedAt: 5 });
  });

  it('leaves out what the reply does not say or says in the wrong kind, and keeps nulls that clear', () => {
    expect(readProfileReply({ ok: true, avatar: 3, bio: null, activityStartedAt: 'soon', status: '' })).toEqual({ bio: null });
    expect(readProfileReply('nope')).toEqual({});
  });
});

describe('the activity editor at opening', () => {
  const detected = { activityType: 'Playing', activityText: 'Game A', activityStartedAt: 10 };
  it.each([
    ['a custom status wins over the activity', { customStatusText: 'brb', activityType: 'Playing', activityText: 'chess' }, null, null, { type: 'Custom', text: 'brb' }],
    ['the activity', { activityType: 'Watching', activityText: 'films' }, null, null, { type: 'Watching', text: 'films' }],
    ['an unknown type shows none', { activityType: 'Dancing', activityText: 'tango' }, null, null, { type: '', text: '' }],
    ['the detected game shows the manual snapshot instead', { activityType: 'Playing', activityText: 'Game A', activityStartedAt: 99 }, detected, { activityType: 'Listening', activityText: 'Y', activityStartedAt: 1, source: 'explicit' }, { type: 'Listening', text: 'Y' }],
    ['the detected game without a manual snapshot shows none', { activityType: 'Playing', activityText: 'Game A' }, detected, null, { type: '', text: '' }],
    ['another game than the detected one shows as it is', { activityType: 'Playing', activityText: 'chess' }, detected, null, { type: 'Playing', text: 'chess' }],
  ] as const)('%s', (_, profile, game, manual, shown) => {
    expect(editorAtOpening(profile, game, manual)).toEqual(shown);
  });
});

describe('saving the activity editor', () => {
  it('a type sends the trimmed text with a start in seconds, then deletes the custom status', async () => {
    const { r, calls } = requests({ deleteCustomStatus: { customStatusText: null } });
    const change = await saveActivityEditor({ type: 'Playing', text: '  chess  ' }, { gameActive: false, nowMs: NOW }, r);
    expect(calls).toEqual([['putActivity', { activityType: 'Playing', activityText: 'chess', activityStartedAt: NOW_S }], ['deleteCustomStatus']]);
    expect(change).toEqual({
      user: { activityType: 'Playing', activityText: 'chess', activityStartedAt: NOW_S, customStatusText: null },
      manual: { activityType: 'Playing', activityText: 'chess', activityStartedAt: NOW_S, source: 'explicit' },
      editor: { type: 'Playing', text: 'chess' },
      error: null,
    });
  });

  it('the start the reply gives is the one kept', async () => {
    const { r } = requests({ putActivity: { activity_type: 'Playing', activity_text: 'chess', activity_started_at: 42 } });
    const change = await saveActivityEditor({ type: 'Playing', text: 'chess' }, { gameActive: false, nowMs: NOW }, r);
    expect('user' in change && change.user.activityStartedAt).toBe(42);
    expect('manual' in change && change.manual?.activityStartedAt).toBe(42);
  });

  it('"Custom" sends the custom status, then deletes the activity; the manual snapshot stays', async () => {
    const { r, calls } = requests({ putCustomStatus: { customStatusText: 'brb' } });
    const change = await saveActivityEditor({ type: 'Custom', text: ' brb ' }, { gameActive: false, nowMs: NOW }, r);
    expect(calls).toEqual([['putCustomStatus', 'brb'], ['deleteActivity']]);
    expect(change).toEqual({
      user: { customStatusText: 'brb', activityType: null, activityText: null, activityStartedAt: null },
      editor: { type: 'Custom', text: 'brb' },
      error: null,
    });
  });

  it.each([
    ['a refused type changes nothing', { type: 'Playing', text: 'chess' }, { putActivity: 'fail' }, 'Failed to save activity', [['putActivity']]],
    ['a refused custom status changes nothing', { type: 'Custom', text: 'brb' }, { putCustomStatus: 'fail' }, 'Failed to save custom status', [['putCustomStatus']]],
    ['"None" refused twice changes nothing', { type: '', text: 'x' }, { deleteActivity: 'fail', deleteCustomStatus: 'fail' }, 'Failed to save activity', [['deleteActivity'], ['deleteCustomStatus']]],
  ] as const)('%s', async (_, editor, answers, text, sent) => {
    const { r, calls } = requests(answers);
    expect(await saveActivityEditor(editor, { gameActive: false, nowMs: NOW }, r)).toEqual({ failed: text });
    expect(calls.map(([name]) => [name])).toEqual(sent);
  });

  it('the reply\'s error text is shown in place of the fallback', async () => {
    const { r } = requests({ putActivity: Object.assign(new Error('x'), { isAxiosError: true, response: { status: 400, data: { error: 'Invalid activity' } } }) });
    expect(await saveActivityEditor({ type: 'Playing', text: 'chess' }, { gameActive: false, nowMs: NOW }, r)).toEqual({ failed: 'Invalid activity' });
  });

  it.each([
    ['both deletions go through', {}, { activityType: null, activityText: null, activityStartedAt: null, customStatusText: null }, null],
    ['only the activity goes', { deleteCustomStatus: 'fail' }, { activityType: null, activityText: null, activityStartedAt: null }, 'Failed to save activity'],
    ['only the custom status goes', { deleteActivity: 'fail' }, { customStatusText: null }, 'Failed to save activity'],
  ] as const)('"None": %s', async (_, answers, user, error) => {
    const { r } = requests(answers);
    expect(await saveActivityEditor({ type: 'Watching', text: '   ' }, { gameActive: false, nowMs: NOW }, r)).toEqual({ user, manual: null, editor: { type: '', text: '' }, error });
  });

  it('a second step that fails keeps the first and says so', async () => {
    const { r } = requests({ deleteCustomStatus: 'fail' });
    const change = await saveActivityEditor({ type: 'Listening', text: 'jazz' }, { gameActive: false, nowMs: NOW }, r);
    expect(change).toMatchObject({ user: { activityType: 'Listening', activityText: 'jazz' }, error: 'Failed to save activity' });
    expect('user' in change && 'customStatusText' in change.user).toBe(false);
  });

  it.each([
    ['a type', { type: 'Listening', text: ' Y ' }, { activityType: 'Listening', activityText: 'Y', activityStartedAt: NOW_S, source: 'explicit' }],
    ['none', { type: '', text: '' }, null],
  ] as const)('while a detected game shows, %s only changes the manual snapshot', async (_, editor, manual) => {
    const { r, calls } = requests();
    const change = await saveActivityEditor(editor, { gameActive: true, nowMs: NOW }, r);
    expect(calls).toEqual([]);
    expect(change).toMatchObject({ user: {}, manual });
  });

  it('while a detected game shows, "Custom" is still sent', async () => {
    const { r, calls } = requests();
    await saveActivityEditor({ type: 'Custom', text: 'brb' }, { gameActive: true, nowMs: NOW }, r);
    expect(calls.map(([name]) => name)).toEqual(['putCustomStatus', 'deleteActivity']);
  });
});
