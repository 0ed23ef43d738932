import { describe, expect, it } from 'vitest';
import type { PermissionOverwrite } from '../../permissions';
import {
  accessLists,
  addDomain,
  addTarget,
  channelBody,
  channelDraft,
  channelDraftChanged,
  cyclePermission,
  domainChanges,
  firstTarget,
  isPrivate,
  keepTarget,
  overwritesBody,
  readMembers,
  readOverwrites,
  readRoles,
  readTheater,
  removalRefusal,
  removeCategoryAccess,
  removeChannelAccess,
  sameOverwrites,
  setPrivate,
  settingsBody,
  theaterBody,
  type MemberEntry,
  type RoleEntry,
} from './editorModel';

const VIEW = 1;
const roles: RoleEntry[] = [
  { id: 'r-all', name: '@everyone', permissions: 2 ** 32 - 1, isDefault: true },
  // exactly ADMINISTRATOR: an administrator
  { id: 'r-admin', name: 'Admins', permissions: 2 ** 43, isDefault: false },
  // every bit below 32 but not ADMINISTRATOR: not one
  { id: 'r-low', name: 'Almost', permissions: 2 ** 32 - 1, isDefault: false },
  { id: 'r-plain', name: 'Plain', permissions: 0, isDefault: false },
];
const members: MemberEntry[] = [
  { id: 1, name: 'owner', isOwner: true },
  { id: 2, name: 'bob', isOwner: false },
];
const ow = (target_type: 'role' | 'user', target_id: string | number, allow: number, deny: number): PermissionOverwrite => ({ target_type, target_id, allow, deny });

describe('Inherit → Allow → Deny → Inherit over every width of bit', () => {
  // the numbers the PUT carries after one, two and three clicks on bit n of a member
  it.each([0, 31, 32, 40, 43, 48])('bit %i', (bit) => {
    const mask = 1n << BigInt(bit);
    const value = 2 ** bit;
    const start = [ow('user', 2, 2 ** 1, 2 ** 2)];
    const once = cyclePermission(start, 'user', 2, mask);
    expect(overwritesBody(once).overwrites).toEqual([{ targetType: 'user', targetId: 2, allow: 2 + value, deny: 4 }]);
    const twice = cyclePermission(once, 'user', 2, mask);
    expect(overwritesBody(twice).overwrites).toEqual([{ targetType: 'user', targetId: 2, allow: 2, deny: 4 + value }]);
    const thrice = cyclePermission(twice, 'user', 2, mask);
    expect(overwritesBody(thrice).overwrites).toEqual([{ targetType: 'user', targetId: 2, allow: 2, deny: 4 }]);
    // the numbers are exact JSON numbers: they survive a round trip through text
    expect(JSON.parse(JSON.stringify(overwritesBody(once))).overwrites[0].allow).toBe(2 + value);
  });

  it('a target without an overwrite gets one on Allow and loses it again on Inherit', () => {
    const allowed = cyclePermission([], 'role', 'r-plain', 1n << 48n);
    expect(allowed).toEqual([ow('role', 'r-plain', 2 ** 48, 0)]);
    expect(cyclePermission(cyclePermission(allowed, 'role', 'r-plain', 1n << 48n), 'role', 'r-plain', 1n << 48n)).toEqual([]);
  });

  it('high bits stay apart from the low word: bit 32 never touches bit 0', () => {
    const both = cyclePermission(cyclePermission([], 'role', 'x', 1n), 'role', 'x', 1n << 32n);
    expect(both).toEqual([ow('role', 'x', 2 ** 32 + 1, 0)]);
    expect(cyclePermission(both, 'role', 'x', 1n << 32n)).toEqual([ow('role', 'x', 1, 2 ** 32)]);
  });
});

describe('overwrite equality', () => {
  it.each([
    { name: 'order does not matter', a: [ow('user', 2, 1, 0), ow('role', 'r', 0, 1)], b: [ow('role', 'r', 0, 1), ow('user', 2, 1, 0)], same: true },
    { name: 'empty entries are dropped', a: [ow('role', 'r', 0, 0), ow('user', 2, 1, 0)], b: [ow('user', 2, 1, 0)], same: true },
    { name: 'ids compare as text', a: [ow('user', 2, 1, 0)], b: [ow('user', '2', 1, 0)], same: true },
    { name: 'a differing high bit', a: [ow('user', 2, 2 ** 40, 0)], b: [ow('user', 2, 2 ** 41, 0)], same: false },
    { name: 'allow against deny', a: [ow('user', 2, 1, 0)], b: [ow('user', 2, 0, 1)], same: false },
    { name: 'an extra target', a: [ow('user', 2, 1, 0)], b: [ow('user', 2, 1, 0), ow('user', 3, 1, 0)], same: false },
  ])('$name', ({ a, b, same }) => expect(sameOverwrites(a, b)).toBe(same));
});

describe('the private switch', () => {
  it('on: the default role is denied viewing, administrator roles (2^43 exactly) and the owner are allowed, a low-bits role is not', () => {
    const on = setPrivate([ow('role', 'r-plain', 4, 0)], true, roles, members);
    expect(isPrivate(on, roles)).toBe(true);
    expect(overwritesBody(on).overwrites).toEqual([
      { targetType: 'role', targetId: 'r-admin', allow: VIEW, deny: 0 },
      { targetType: 'role', targetId: 'r-all', allow: 0, deny: VIEW },
      { targetType: 'role', targetId: 'r-plain', allow: 4, deny: 0 },
      { targetType: 'user', targetId: 1, allow: VIEW, deny: 0 },
    ]);
  });

  it('off after on: no viewing state anywhere and the emptied overwrites are gone', () => {
    const added = addTarget(setPrivate([ow('role', 'r-plain', 4, 0)], true, roles, members), 'user', 2, true);
    expect(overwritesBody(added).overwrites).toContainEqual({ targetType: 'user', targetId: 2, allow: VIEW, deny: 0 });
    const off = setPrivate(added, false, roles, members);
    expect(isPrivate(off, roles)).toBe(false);
    expect(off).toEqual([ow('role', 'r-plain', 4, 0)]);
  });

  it('adding a target to a public channel changes no overwrite', () => expect(addTarget([], 'user', 2, false)).toEqual([]));
});

describe('access lists and "X"', () => {
  const overwrites = [ow('user', 2, 0, VIEW), ow('role', 'r-plain', 8, 0)];

  it('lists the default role, administrator roles, roles and members with overwrites, the owner', () => {
    const lists = accessLists(overwrites, roles, members);
    expect(lists.roles.map((r) => [r.id, r.subtitle, r.access])).toEqual([
      ['r-all', 'Default members role', true],
      ['r-admin', 'Administrator', true],
      ['r-plain', 'Role', true],
    ]);
    expect(lists.members.map((m) => [m.id, m.subtitle, m.access])).toEqual([
      [1, 'Server Owner', true],
      [2, 'Member', false],
    ]);
    // a target added in the draft shows before it has any overwrite
    expect(accessLists([], roles, members, new Set(['role:r-low'])).roles.map((r) => r.id)).toContain('r-low');
  });

  it.each([
    { type: 'role' as const, id: 'r-all', text: 'Default role cannot be removed.' },
    { type: 'role' as const, id: 'r-admin', text: 'Admins role cannot be removed because it has Co-Owner Permissions Enabled.' },
    { type: 'user' as const, id: 1, text: 'Server owner cannot be removed.' },
    { type: 'role' as const, id: 'r-low', text: null },
    { type: 'user' as const, id: 2, text: null },
  ])('removing $type $id: $text', ({ type, id, text }) => expect(removalRefusal(type, id, roles, members)).toBe(text));

  it('in the channel editor the role stays with viewing denied; in the category editor its overwrite goes', () => {
    expect(removeChannelAccess(overwrites, 'role', 'r-plain')).toEqual([ow('user', 2, 0, VIEW), ow('role', 'r-plain', 8, VIEW)]);
    expect(removeCategoryAccess(overwrites, 'role', 'r-plain')).toEqual([ow('user', 2, 0, VIEW)]);
  });

  it('the first target and the fallback when the selected one leaves the lists', () => {
    expect(firstTarget(roles, members)).toBe('role:r-all');
    expect(firstTarget([roles[2]], members)).toBe('user:1');
    expect(firstTarget([roles[2]], [members[1]])).toBe('role:r-low');
    expect(firstTarget([], [members[1]])).toBe('user:2');
    const lists = accessLists([], roles, members);
    expect(keepTarget('user:2', lists, roles, members)).toBe('role:r-all');
    expect(keepTarget('user:1', lists, roles, members)).toBe('user:1');
    expect(keepTarget('role:gone', accessLists([], [], []), [], [])).toBe(null);
  });
});

describe('reading the realm', () => {
  const channel = { name: 'General Chat', type: 'text', category_id: 'c1', slowmode: 9, nsfw: 1 };

  it.each([
    { casing: 'camelCase', settings: { slowmode: 5, userLimit: 3, videoQualityMode: '1080p', defaultFramerate: 24, threadAutoArchive: 60, threadCreationCooldown: 7 } },
    { casing: 'snake_case', settings: { slowmode: 5, user_limit: 3, video_quality_mode: '1080p', default_framerate: 24, thread_auto_archive: 60, thread_creation_cooldown: 7 } },
  ])('settings in $casing', ({ settings }) => {
    const d = channelDraft(channel, settings, [], null);
    expect([d.slowmode, d.userLimit, d.bitrate, d.videoQualityMode, d.defaultFramerate, d.threadAutoArchive, d.threadCreationCooldown]).toEqual([5, 3, 64000, '1080p', 24, 60, 7]);
  });

  it('defaults, slowmode from the channel, display names for capitals and spaces', () => {
    const d = channelDraft(channel, {}, [], null);
    expect([d.slowmode, d.userLimit, d.bitrate, d.videoQualityMode, d.defaultFramerate, d.threadAutoArchive, d.allowDisplayName, d.nsfw]).toEqual([9, 0, 64000, '720p', 60, 1440, true, true]);
    expect(channelDraft({ ...channel, name: 'general', slowmode: undefined }, null, [], null).slowmode).toBe(0);
    expect(channelDraft({ ...channel, name: 'general' }, null, [], null).allowDisplayName).toBe(false);
  });

  it('overwrites as a bare list or under `overwrites`, in either casing; unusable entries dropped', () => {
    const list = [{ target_type: 'role', target_id: 'r1', allow: 2 ** 40, deny: 0 }, { targetType: 'user', targetId: 2, allow: 0, deny: 1 }, { target_type: 'team', target_id: 'x', allow: 1 }];
    const expected = [ow('role', 'r1', 2 ** 40, 0), ow('user', 2, 0, 1)];
    expect(readOverwrites(list)).toEqual(expected);
    expect(readOverwrites({ overwrites: list })).toEqual(expected);
    expect(readOverwrites({ error: 'x' })).toEqual([]);
  });

  it('roles, members and theater settings', () => {
    expect(readRoles({ roles: [{ id: 'a', name: 'A', permissions: 2 ** 43, is_default: 1 }, { name: 'no id' }] })).toEqual([{ id: 'a', name: 'A', permissions: 2 ** 43, isDefault: true }]);
    expect(readMembers([{ id: 1, username: 'u', displayName: 'Dee', isOwner: true }, { id: 2, username: 'v' }, { id: 3 }]).map((m) => [m.name, m.isOwner])).toEqual([
      ['Dee', true],
      ['v', false],
      ['Unknown User', false],
    ]);
    const t = readTheater({ theater_max_duration_seconds: 600, theater_open_queuing: 1, theater_auto_advance: 0, domains: ['a.com', { domain: 'b.com' }] });
    expect(t).toEqual({ settings: { maxDuration: 600, openQueuing: true, autoAdvance: false, reactions: false, skipVoting: false, queueVoting: false }, domains: ['a.com', 'b.com'] });
  });
});

describe('change detection and what Apply sends', () => {
  const base = channelDraft({ name: 'general', type: 'forum', category_id: null }, {}, [ow('role', 'r', 1, 0)], null);

  it.each([
    { name: 'nothing', patch: {}, changed: false },
    { name: 'the same overwrites in another order with an empty one', patch: { overwrites: [ow('user', 9, 0, 0), ow('role', 'r', 1, 0)] }, changed: false },
    { name: 'the name', patch: { name: 'other' }, changed: true },
    { name: 'slowmode', patch: { slowmode: 5 }, changed: true },
    { name: 'a domain', patch: { domains: ['a.com'] }, changed: true },
    { name: 'an overwrite', patch: { overwrites: [ow('role', 'r', 0, 1)] }, changed: true },
  ])('$name', ({ patch, changed }) => expect(channelDraftChanged(base, { ...base, ...patch })).toBe(changed));

  it('slowmode above the limit is sent as 21600; bodies per type', () => {
    expect(settingsBody({ ...base, slowmode: 30000 }).slowmode).toBe(21600);
    expect(settingsBody({ ...base, slowmode: -3 }).slowmode).toBe(0);
    expect(channelBody({ ...base, forumLayout: 'gallery' })).toMatchObject({ nsfw: false, forumLayout: 'gallery' });
    expect(channelBody({ ...base, type: 'text' })).not.toHaveProperty('forumLayout');
    expect(channelBody({ ...base, type: 'rules', name: 'Rules' })).toEqual({ name: 'Rules', allowDisplayName: true });
    expect(theaterBody({ maxDuration: 0, openQueuing: true, autoAdvance: false, reactions: true, skipVoting: false, queueVoting: true })).toEqual({
      theater_max_duration_seconds: 0,
      theater_open_queuing: 1,
      theater_auto_advance: 0,
      theater_reactions_enabled: 1,
      theater_skip_voting_enabled: 0,
      theater_queue_voting_enabled: 1,
    });
  });

  it('domains: trimmed, lower-cased, no duplicates; changes against what the realm holds', () => {
    expect(addDomain(['example.com'], ' Example.COM ')).toEqual(['example.com']);
    expect(addDomain([], ' Example.COM ')).toEqual(['example.com']);
    expect(addDomain([], '   ')).toEqual([]);
    expect(domainChanges(['a.com', 'b.com'], ['b.com', 'c.com'])).toEqual({ added: ['c.com'], removed: ['a.com'] });
  });
});
