import { describe, expect, it } from 'vitest';
import { ALL_PERMISSION_BITS, PERMISSIONS, PERMISSION_ENTRIES, PERMISSION_GROUPS } from './catalogue';
import {
  hasChannelPermission,
  hasPermission,
  normalizeOverwrites,
  overwriteState,
  previewEffectivePermissions,
  setOverwriteState,
  toPermissionBits,
  type PermissionOverwrite,
} from './check';
import { channelRights, permissionViewOf } from './rights';

const P = PERMISSIONS;
const n = (mask: bigint) => Number(mask);
/** every bit below 32 */
const LOW_32 = 2 ** 32 - 1;

describe('permission catalogue', () => {
  it('has 49 bits with their masks, and aliases sharing them', () => {
    expect(PERMISSION_ENTRIES).toHaveLength(49);
    PERMISSION_ENTRIES.forEach((e, i) => expect(e.mask).toBe(1n << BigInt(i)));
    expect(P.MANAGE_CHANNELS).toBe(2n ** 40n);
    expect(P.ADMINISTRATOR).toBe(2n ** 43n);
    expect(P.MANAGE_SERVER).toBe(P.MANAGE_ROLES);
    expect(P.DELETE_MESSAGES).toBe(P.MANAGE_MESSAGES);
    expect(P.ADMIN.MANAGE_CHANNELS).toBe(P.MANAGE_CHANNELS);
    expect(ALL_PERMISSION_BITS).toBe(562_949_953_421_311n);
    // the editors show every bit except the theater one, once
    const shown = PERMISSION_GROUPS.flatMap((g) => g.keys);
    expect(new Set(shown).size).toBe(48);
    expect(shown).not.toContain('PLAY_IN_THEATER');
  });
});

describe('hasPermission and hasChannelPermission', () => {
  it.each([
    ['0 denies everything, even mask 0', 0, 0n, false],
    ['0 denies a low bit', 0, P.VIEW_CHANNELS, false],
    ['any number passes mask 0', 1, 0n, true],
    ['a set low bit', n(P.SEND_MESSAGES), P.SEND_MESSAGES, true],
    ['every bit below 32 lacks MANAGE_CHANNELS (bit 40)', LOW_32, P.MANAGE_CHANNELS, false],
    ['every bit below 32 is no administrator', LOW_32, P.MANAGE_BOTS, false],
    ['MANAGE_CHANNELS alone', n(P.MANAGE_CHANNELS), P.MANAGE_CHANNELS, true],
    ['MANAGE_CHANNELS does not give MANAGE_ROLES', n(P.MANAGE_CHANNELS), P.MANAGE_ROLES, false],
    ['ADMINISTRATOR alone passes MANAGE_BOTS (bit 48)', n(P.ADMINISTRATOR), P.MANAGE_BOTS, true],
    ['ADMINISTRATOR alone passes a low bit', n(P.ADMINISTRATOR), P.SEND_MESSAGES, true],
    ['2^32 holds bit 32 only', 2 ** 32, P.MANAGE_POSTS, true],
    ['2^32 lacks bit 0', 2 ** 32, P.VIEW_CHANNELS, false],
    ['a combined mask needs every bit', n(P.SEND_MESSAGES | P.MANAGE_CHANNELS), P.SEND_MESSAGES | P.ATTACH_FILES, false],
    ['a combined mask above 31', n(P.SEND_MESSAGES | P.MANAGE_CHANNELS), P.SEND_MESSAGES | P.MANAGE_CHANNELS, true],
    ['a negative number reads as unsigned 32 bits', -1, P.MANAGE_NICKNAMES, true],
    ['a negative number has no bits above 31', -1, P.MANAGE_CHANNELS, false],
    ['fractions are cut toward zero', 4.9, P.SEND_MESSAGES, true],
    ['a text is no number', '4', P.SEND_MESSAGES, false],
    ['NaN is 0', Number.NaN, 0n, false],
  ])('%s', (_name, perms, mask, expected) => {
    expect(hasPermission(perms, mask)).toBe(expected);
  });

  it('uses the channel number when there is one, else the user number', () => {
    const user = n(P.SEND_MESSAGES | P.READ_CHAT_HISTORY);
    expect(hasChannelPermission(user, undefined, P.SEND_MESSAGES)).toBe(true);
    expect(hasChannelPermission(user, 0, P.SEND_MESSAGES)).toBe(false);
    expect(hasChannelPermission(0, n(P.MANAGE_CHANNELS), P.MANAGE_CHANNELS)).toBe(true);
    expect(hasChannelPermission(user, null, P.SEND_MESSAGES)).toBe(true);
  });

  it('reads numbers up to 2^49 exactly', () => {
    expect(toPermissionBits(562_949_953_421_311)).toBe(ALL_PERMISSION_BITS);
    expect(toPermissionBits(-2_147_483_648)).toBe(2_147_483_648n);
    expect(toPermissionBits(Infinity)).toBe(0n);
  });
});

describe('overwrites', () => {
  const ow = (allow: bigint, deny: bigint, id = 'r1'): PermissionOverwrite => ({ target_type: 'role', target_id: id, allow: n(allow), deny: n(deny) });

  it('reads and sets states for bits above 31', () => {
    const list = setOverwriteState([], 'role', 'r1', P.MANAGE_CHANNELS, 'allow');
    expect(list).toEqual([ow(P.MANAGE_CHANNELS, 0n)]);
    expect(overwriteState(list[0], P.MANAGE_CHANNELS)).toBe('allow');
    const denied = setOverwriteState(list, 'role', 'r1', P.MANAGE_CHANNELS, 'deny');
    expect(denied).toEqual([ow(0n, P.MANAGE_CHANNELS)]);
    expect(overwriteState(denied[0], P.MANAGE_CHANNELS)).toBe('deny');
    expect(overwriteState(denied[0], 0n)).toBe('inherit');
    expect(overwriteState(undefined, P.SEND_MESSAGES)).toBe('inherit');
  });

  it('removes an overwrite left empty and keeps the others in place', () => {
    const list = [ow(P.SEND_MESSAGES, 0n, 'a'), ow(P.ADMINISTRATOR, 0n, 'b')];
    expect(setOverwriteState(list, 'role', 'a', P.SEND_MESSAGES, 'inherit')).toEqual([list[1]]);
    expect(setOverwriteState(list, 'role', 'a', P.ATTACH_FILES, 'deny')).toEqual([ow(P.SEND_MESSAGES, P.ATTACH_FILES, 'a'), list[1]]);
  });

  it('normalises: drops empty entries, cuts numbers and sorts by type and id', () => {
    const out = normalizeOverwrites([
      { target_type: 'user', target_id: 'z', allow: 1.7, deny: 0 },
      { target_type: 'role', target_id: 'b', allow: 0, deny: 0 },
      { target_type: 'role', target_id: 'a', allow: 0, deny: n(P.MANAGE_CHANNELS) },
    ]);
    expect(out.map((o) => `${o.target_type}:${o.target_id}`)).toEqual(['role:a', 'user:z']);
    expect(out[1].allow).toBe(1);
  });

  it('previews a role with the default role, and all bits with ADMINISTRATOR', () => {
    const roles = [
      { id: 'everyone', permissions: n(P.VIEW_CHANNELS), is_default: 1 },
      { id: 'mod', permissions: n(P.MANAGE_CHANNELS) },
      { id: 'admin', permissions: n(P.ADMINISTRATOR) },
    ];
    expect(previewEffectivePermissions(roles[1], roles)).toBe(P.VIEW_CHANNELS | P.MANAGE_CHANNELS);
    expect(previewEffectivePermissions(roles[2], roles)).toBe(ALL_PERMISSION_BITS);
  });
});

describe('channel rights', () => {
  it('gives sidebar editing only with MANAGE_CHANNELS and never in a role view', () => {
    expect(channelRights(permissionViewOf({ role: 'member', permissions: LOW_32 }), null).canManageChannels).toBe(false);
    expect(channelRights(permissionViewOf({ role: 'member', permissions: n(P.ADMINISTRATOR) }), null).canManageChannels).toBe(true);
    expect(channelRights(permissionViewOf({ role: 'member', permissions: n(P.ADMINISTRATOR), viewAsRole: { roleId: 1 } }), null).canManageChannels).toBe(false);
  });

  it('settles privileged once: owner or admin role or realm owner, outside role views', () => {
    expect(permissionViewOf({ role: 'owner', permissions: 0 }).isPrivilegedView).toBe(true);
    expect(permissionViewOf({ role: 'member', isOwner: true, permissions: 0 }).isPrivilegedView).toBe(true);
    expect(permissionViewOf({ role: 'admin', permissions: 0, viewAsRole: { roleId: 2 } }).isPrivilegedView).toBe(false);
    const owner = channelRights(permissionViewOf({ role: 'owner', permissions: 0 }), { type: 'basic', effective_permissions: 0 });
    expect([owner.canPin, owner.canReact, owner.canManageMessages]).toEqual([true, true, true]);
    expect([owner.canSend, owner.canReadHistory]).toEqual([false, false]);
  });

  it('asks the channel number for sending and history, and the post right in forums', () => {
    const view = permissionViewOf({ role: 'member', permissions: n(P.SEND_MESSAGES | P.READ_CHAT_HISTORY | P.ATTACH_FILES) });
    expect(channelRights(view, { type: 'basic' })).toMatchObject({ canSend: true, canReadHistory: true, canAttach: true });
    expect(channelRights(view, { type: 'basic', effective_permissions: n(P.READ_CHAT_HISTORY) })).toMatchObject({ canSend: false, canAttach: false });
    expect(channelRights(view, { type: 'forum' }).canSend).toBe(false);
  });
});
