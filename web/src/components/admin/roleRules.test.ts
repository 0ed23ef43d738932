import { describe, expect, it } from 'vitest';
import { P } from '../../permissions';
import { OVERFLOW_TEXT, appearanceOf, memberCounts, memberRoleIds, permissionsLocked, readRoles, readStyleColors, roleChanged, roleSections, rowOn, toggleBits, withAppearance, type AdminRole } from './roleRules';

const role = (id: string | number, name: string, extra: Partial<AdminRole> = {}): AdminRole => ({
  id,
  name,
  color: null,
  permissions: 0,
  mentionable: false,
  hoist: false,
  category_id: null,
  position: 0,
  is_default: false,
  icon: null,
  style_type: 'solid',
  style_colors: null,
  ...extra,
});

describe('the permission bit toggle', () => {
  it.each([
    ['VIEW_AUDIT_LOG (36) on', 0, P('VIEW_AUDIT_LOG'), 2 ** 36],
    ['MANAGE_CHANNELS (40) on', 5, P('MANAGE_CHANNELS'), 2 ** 40 + 5],
    ['MANAGE_CHANNELS (40) off', 2 ** 40 + 5, P('MANAGE_CHANNELS'), 5],
    ['ADMINISTRATOR (43) on', 2 ** 41, P('ADMINISTRATOR'), 2 ** 43 + 2 ** 41],
    ['MANAGE_BOTS (48) off, all others kept', 2 ** 49 - 1, P('MANAGE_BOTS'), 2 ** 49 - 1 - 2 ** 48],
    ['a bit below 32', 2 ** 45, P('SEND_MESSAGES'), 2 ** 45 + 4],
    ['mask 0 changes nothing', 2 ** 40, 0n, 2 ** 40],
  ])('%s', (_name, from, mask, expected) => {
    expect(toggleBits(from, mask)).toEqual({ value: expected });
  });

  it('toggling the same bit twice gives the stored value back', () => {
    const once = toggleBits(2 ** 48 + 3, P('MANAGE_CHANNELS')) as { value: number };
    expect(toggleBits(once.value, P('MANAGE_CHANNELS'))).toEqual({ value: 2 ** 48 + 3 });
  });

  it('refuses a result beyond 2^53 - 1', () => {
    expect(toggleBits(2 ** 53, P('VIEW_CHANNELS'))).toEqual({ error: OVERFLOW_TEXT });
    expect(toggleBits(Number.MAX_SAFE_INTEGER, P('VIEW_CHANNELS'))).toEqual({ value: Number.MAX_SAFE_INTEGER - 1 });
  });

  it.each([
    [-1, true],
    [-(2 ** 40), true],
    [0, false],
    [2 ** 49 - 1, false],
  ])('stored %d is locked: %s', (value, locked) => {
    expect(permissionsLocked(value)).toBe(locked);
  });

  it.each([
    ['a set bit above 31', 2 ** 43, P('ADMINISTRATOR'), true],
    ['an unset bit', 2 ** 43, P('MANAGE_BOTS'), false],
    ['a row of mask 0 on a full set', 2 ** 49 - 1, 0n, false],
    ['a row of mask 0 on nothing', 0, 0n, false],
  ])('row: %s', (_name, permissions, mask, on) => {
    expect(rowOn(permissions, mask)).toBe(on);
  });
});

describe('role list', () => {
  const roles = [
    role(1, '@everyone', { is_default: true, position: 0 }),
    role(2, 'Moderator', { position: 5, category_id: 10 }),
    role(3, 'Mods Junior', { position: 4, category_id: 10 }),
    role(4, 'Helper', { position: 9, category_id: 99 }),
    role(5, 'Artist', { position: 2, category_id: 11 }),
  ];
  const categories = [
    { id: 11, name: 'Fun', position: 2 },
    { id: 10, name: 'Staff', position: 1 },
  ];

  it('groups default, categories by position, and roles of missing categories as uncategorized', () => {
    expect(roleSections(roles, categories, '').map((s) => [s.title, s.roles.map((r) => r.name)])).toEqual([
      ['Default Role', ['@everyone']],
      ['Staff', ['Moderator', 'Mods Junior']],
      ['Fun', ['Artist']],
      ['Uncategorized', ['Helper']],
    ]);
  });

  it('filters by name and leaves out empty sections', () => {
    expect(roleSections(roles, categories, ' MOD').map((s) => [s.title, s.roles.map((r) => r.name)])).toEqual([['Staff', ['Moderator', 'Mods Junior']]]);
    expect(roleSections(roles, categories, 'zzz')).toEqual([]);
  });

  it.each([
    ['roleIds', { roleIds: [2, '3'] }, ['2', '3']],
    ['role_ids', { role_ids: [5] }, ['5']],
    ['roles as objects', { roles: [{ id: 4 }, { name: 'x' }] }, ['4']],
    ['roleIds first', { roleIds: [1], role_ids: [2] }, ['1']],
    ['none', { role: 'Moderator' }, null],
  ])('member role ids: %s', (_name, member, ids) => {
    expect(memberRoleIds(member)).toEqual(ids);
  });

  it('counts members by ids, legacy role names case-insensitively, each role once per member', () => {
    const counts = memberCounts([{ roleIds: [2, 2, 3] }, { role: 'moderator' }, { roles: [] , role: 'MODERATOR' }, { role: 'ghost' }, null], roles);
    expect(Object.fromEntries(counts)).toEqual({ 1: 0, 2: 3, 3: 1, 4: 0, 5: 0 });
  });

  it('reads records with flags given as numbers and drops ones without an id', () => {
    const [r] = readRoles({ roles: [{ id: 7, name: 'A', permissions: -1, is_default: 1, mentionable: 1, category_id: 3 }, { name: 'no id' }] });
    expect(r).toMatchObject({ id: 7, permissions: -1, is_default: true, mentionable: true, hoist: false, category_id: 3, style_type: 'solid' });
    expect(readRoles([{ id: 'x' }])).toHaveLength(1);
  });

  it('an edit copy differs only in the fields the editor changes', () => {
    const r = role(2, 'Mod', { category_id: 10 });
    expect(roleChanged(r, { ...r })).toBe(false);
    expect(roleChanged(r, { ...r, category_id: '10' })).toBe(false);
    expect(roleChanged(r, { ...r, permissions: 1 })).toBe(true);
    expect(roleChanged(r, { ...r, icon: 'x' })).toBe(false);
  });
});

describe('role appearance', () => {
  it.each([
    ['["#112233","#445566"]', ['#112233', '#445566']],
    ['["#112233"]', ['#ff0000', '#0000ff']],
    ['not json', ['#ff0000', '#0000ff']],
    ['["red","blue"]', ['#ff0000', '#0000ff']],
    [null, ['#ff0000', '#0000ff']],
  ])('stored colours %j read as %j', (stored, colors) => expect(readStyleColors(stored)).toEqual(colors));

  it.each([
    ['solid', { color: '#123456', style_type: 'solid', style_colors: null }],
    ['glow', { color: '#123456', style_type: 'glow', style_colors: null }],
    ['gradient', { color: '#aa0000', style_type: 'gradient', style_colors: '["#aa0000","#0000bb"]' }],
    ['rgb_flow', { color: '#aa0000', style_type: 'rgb_flow', style_colors: '["#aa0000","#0000bb"]' }],
  ] as const)('applying %s writes %j', (style, fields) => {
    const role = { color: '#99aab5', style_type: 'gradient', style_colors: '["#1","#2"]', name: 'Mods' };
    expect(withAppearance(role, { style, color: '#123456', colors: ['#aa0000', '#0000bb'] })).toEqual({ ...fields, name: 'Mods' });
  });

  it('reads an unknown style as solid, and a missing colour as the default grey', () => {
    expect(appearanceOf({ color: null, style_type: 'sparkle', style_colors: null })).toEqual({ style: 'solid', color: '#99AAB5', colors: ['#ff0000', '#0000ff'] });
  });
});
