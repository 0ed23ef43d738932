import { describe, expect, it } from 'vitest';
import type { SessionUser } from '../../auth/authRules';
import { viewAsOf } from './viewAs';

const userWith = (viewAsRole: unknown): SessionUser => ({ id: 1, username: 'a', accountType: 'central', permissions: 0, viewAsRole });

describe('view-as session of the user record', () => {
  it.each([
    ['Mods', { roleId: null, roleName: 'Mods' }],
    [{ id: 3, name: 'Mods' }, { roleId: 3, roleName: 'Mods' }],
    [{ roleId: 'r3', roleName: 'Mods' }, { roleId: 'r3', roleName: 'Mods' }],
    [{ id: 4 }, { roleId: 4, roleName: '4' }],
    [{ id: { n: 3 }, name: ['Mods'], roleId: 5 }, { roleId: 5, roleName: '5' }],
    [{ id: null, name: 7 }, null],
    [[{ id: 3, name: 'Mods' }], null],
    ['', null],
    [null, null],
  ])('reads %j as %j', (viewAsRole, session) => {
    expect(viewAsOf(userWith(viewAsRole))).toEqual(session);
  });
});
