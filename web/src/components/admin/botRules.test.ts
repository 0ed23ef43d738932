import { describe, expect, it } from 'vitest';
import { consentBody, installAction, normalizeScopes, pluginStatusLabel, pluginStatusTone, readBots, toggleScope } from './botRules';

describe('plugin status', () => {
  it.each([
    ['running', 'green', 'running'],
    ['crashed', 'red', 'crashed'],
    ['install_failed', 'red', 'install failed — see server console'],
    ['restarting', 'amber', 'restarting'],
    ['pending_install', 'amber', 'awaiting install approval'],
    ['installing', 'amber', 'installing dependencies…'],
    [null, 'muted', 'stopped'],
  ])('%s: %s, "%s"', (status, tone, label) => {
    expect(pluginStatusTone(status)).toBe(tone);
    expect(pluginStatusLabel(status)).toBe(label);
  });

  it.each([
    ['plugin', 'pending_install', 'Approve Install'],
    ['plugin', 'install_failed', 'Retry Install'],
    ['plugin', 'running', null],
    ['token', 'pending_install', null],
  ])('%s bot %s offers %s', (kind, pluginStatus, action) => {
    const [bot] = readBots([{ id: 1, username: 'b', kind, pluginStatus }]);
    expect(installAction(bot)).toBe(action);
  });
});

it.each([
  [[], ['interactions']],
  [['mentions', 'profile'], ['interactions', 'profile', 'mentions']],
  [['unknown', 'private_messages'], ['interactions', 'private_messages']],
])('scopes %j show as %j', (stored, shown) => expect(normalizeScopes(stored)).toEqual(shown));

describe('scopes of a new bot', () => {
  it.each([
    [['interactions'], 'profile', ['interactions', 'profile']],
    [['interactions', 'profile'], 'profile', ['interactions']],
    [['interactions'], 'interactions', ['interactions']],
    [['private_messages', 'interactions'], 'mentions', ['interactions', 'mentions', 'private_messages']],
  ])('%j toggling %s → %j', (selected, scope, next) => {
    expect(toggleScope(selected, scope)).toEqual(next);
  });
});

it('reads bots, dropping records without id or username', () => {
  const bots = readBots([{ id: 'b1', username: 'music', enabled: 0, requestedScopes: ['interactions', 3] }, { username: 'x' }, { id: 2 }]);
  expect(bots).toEqual([
    { id: 'b1', username: 'music', displayName: null, bio: '', avatar: null, banner: null, kind: 'token', pluginStatus: null, enabled: false, online: false, tokenPreview: null, requestedScopes: ['interactions'], commandCount: 0 },
  ]);
});

describe('a consent choice', () => {
  const requested = ['interactions', 'profile', 'mentions'];
  it.each([
    ['allowed', [], { interactions: true, profile: true, mentions: true }],
    ['allowed', ['profile'], { interactions: true, profile: false, mentions: true }],
    // "Use commands" cannot be left out of an allowance
    ['allowed', ['interactions', 'mentions'], { interactions: true, profile: true, mentions: false }],
    ['denied', [], { interactions: false, profile: false, mentions: false }],
  ] as const)('%s with %j unchecked sends %j', (decision, unchecked, scopes) => {
    expect(consentBody(decision, requested, new Set(unchecked))).toEqual({ decision, scopes });
  });
});
