import { describe, expect, it } from 'vitest';
import { filterMembers, inviteCopyLink, inviteExpiry, inviteUses, readInvites, readMembers, toggledRoleIds } from './memberRules';

const NOW = 1_800_000_000;

describe('invites', () => {
  it.each([
    [null, 'Never'],
    [NOW - 1, 'Expired'],
    [NOW, 'Expired'],
    [NOW + 30 * 60, '<1h'],
    [NOW + 90 * 60, '1h'],
    [NOW + 23 * 3600 + 59 * 60, '23h'],
    [NOW + 86_400, '1d'],
    [NOW + 3 * 86_400 + 5, '3d'],
  ])('expires %s → %s', (at, text) => {
    expect(inviteExpiry(at, NOW)).toBe(text);
  });

  it('reads rows, unlimited uses as ∞, and a missing channel as none', () => {
    const rows = readInvites([{ code: 'abc', current_uses: 2, max_uses: 0, creator_username: 'owner' }, { code: 'x', channel_name: 'general', current_uses: 1, max_uses: 5, expires_at: NOW }, { code: '' }, 7]);
    expect(rows.map(inviteUses)).toEqual(['2 / ∞', '1 / 5']);
    expect(rows.map((r) => r.channelName)).toEqual([null, 'general']);
  });

  it.each([
    ['http://127.0.0.1:5173', 'http://127.0.0.1:5173/invite/abc'],
    ['https://chat.example', 'https://chat.example/invite/abc'],
    ['kevra://localhost', 'https://vantoria.test/invite/abc'],
    ['null', 'https://vantoria.test/invite/abc'],
  ])('copied from %s: %s', (origin, link) => {
    expect(inviteCopyLink('abc', origin, 'vantoria.test')).toBe(link);
  });
});

describe('members', () => {
  const members = readMembers([
    { id: 1, username: 'owner', isOwner: true, role: 'owner' },
    { id: 2, username: 'Bob', role: 'admin', roleIds: [3] },
    { username: 'nobody' },
  ]);

  it('reads members and searches usernames case-insensitively', () => {
    expect(members.map((m) => [m.username, m.isOwner, m.roleIds])).toEqual([
      ['owner', true, []],
      ['Bob', false, ['3']],
    ]);
    expect(filterMembers(members, 'BO').map((m) => m.username)).toEqual(['Bob']);
    expect(filterMembers(members, 'zz')).toEqual([]);
  });

  it('a role toggle sends the full new list', () => {
    const role = (id: number) => ({ id, name: 'r', color: null, permissions: 0, mentionable: false, hoist: false, category_id: null, position: 0, is_default: false, icon: null, style_type: 'solid', style_colors: null });
    expect(toggledRoleIds(members[1], role(4))).toEqual(['3', '4']);
    expect(toggledRoleIds(members[1], role(3))).toEqual([]);
  });
});
