import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { groupMembers, layoutEntry, layoutMembers, memberEntries, type MemberLayout } from './groups';
import { mergeKeeping, mergeRawKeeping, readMember, type Member } from './member';
import { MERGE_SLICE, useMembersStore } from './store';
import { compactElapsed, detailedElapsed, elapsedSeconds, presencePlainText } from './presenceText';
import { createPresenceQueue } from './install';
import { readCentralPresence, writeCentralPresence } from './centralPresence';
import { MemoryStorage } from '../lib/memoryStorage.testutil';

const store = () => useMembersStore.getState();
const m = (id: number, extra: Record<string, unknown> = {}) => ({ id, username: `u${id}`, ...extra });

beforeEach(() => store().reset());

describe('reading member records', () => {
  it.each([
    ['snake-case presence fields', { id: 1, username: 'a', custom_status_text: 'hi', activity_type: 'Playing', activity_text: 'Chess', activity_started_at: 5 }, { customStatusText: 'hi', activityType: 'Playing', activityText: 'Chess', activityStartedAt: 5 }],
    ['camel case wins over snake case', { id: 1, username: 'a', customStatusText: 'camel', custom_status_text: 'snake' }, { customStatusText: 'camel' }],
    ['0/1 flags', { id: 1, username: 'a', isOwner: 1, isBot: 0, roleHoist: 1 }, { isOwner: true, isBot: false, roleHoist: true }],
    ['null kept as a value', { id: 1, username: 'a', activityType: null }, { activityType: null }],
  ])('%s', (_name, raw, expected) => {
    expect(readMember(raw)).toMatchObject({ id: '1', username: 'a', ...expected });
  });

  it('leaves out fields of the wrong kind and absent fields (no undefined keys), and refuses records without id or username', () => {
    const r = readMember({ id: 7, username: 'x', roleColor: 5, clients: 'desktop', status: { bad: 1 } })!;
    expect(Object.keys(r).sort()).toEqual(['id', 'username']);
    expect(readMember({ username: 'x' })).toBeNull();
    expect(readMember({ id: 1 })).toBeNull();
    expect(readMember({ id: {}, username: 'x' })).toBeNull();
  });
});

describe('presence merge in the store', () => {
  it('an incoming null clears a field; an absent field keeps the earlier value of the same list, else the other list', () => {
    store().setAllMembers([m(1, { roleName: 'Mods', customStatusText: 'from members' })]);
    store().setOnlineUsers([m(1, { activityType: 'Playing', activityText: 'Chess', activityStartedAt: 100 })]);
    expect(store().onlineById.get('1')).toMatchObject({ roleName: 'Mods', customStatusText: 'from members', activityType: 'Playing' });

    // without the activity fields: kept
    store().setOnlineUsers([m(1, { status: 'away' })]);
    expect(store().onlineById.get('1')).toMatchObject({ status: 'away', activityType: 'Playing', activityText: 'Chess', activityStartedAt: 100 });

    // activityType null: cleared, the rest kept
    store().setOnlineUsers([m(1, { activityType: null })]);
    const u = store().onlineById.get('1')!;
    expect(u.activityType).toBeNull();
    expect(u.activityText).toBe('Chess');
    expect(u.status).toBe('away');
  });

  it('the online list is replaced as a whole; members merge over their earlier record, then the online one', () => {
    store().setOnlineUsers([m(1, { status: 'online' }), m(2)]);
    store().setOnlineUsers([m(2)]);
    expect(store().onlineUsers.map((u) => u.id)).toEqual(['2']);
    store().setAllMembers([m(2, { displayName: 'Two' })]);
    store().setAllMembers([m(2, { roleColor: '#f00' })]);
    expect(store().memberById.get('2')).toMatchObject({ displayName: 'Two', roleColor: '#f00' });
  });

  it('updateOnlineUser patches both lists; an unchanged list keeps its objects (no store change)', () => {
    store().setAllMembers([m(1)]);
    store().setOnlineUsers([m(1, { status: 'online' })]);
    store().updateOnlineUser(1, { status: 'sleeping', customStatusText: 'zz' });
    expect(store().onlineById.get('1')).toMatchObject({ status: 'sleeping', customStatusText: 'zz' });
    expect(store().memberById.get('1')).toMatchObject({ status: 'sleeping', customStatusText: 'zz' });

    const listener = vi.fn();
    const unsub = useMembersStore.subscribe(listener);
    store().setOnlineUsers([m(1, { status: 'sleeping', customStatusText: 'zz' })]);
    store().updateOnlineUser(99, { status: 'away' });
    unsub();
    expect(listener).not.toHaveBeenCalled();
  });

  it('an unchanged online record keeps its object; a change in it or in its member record gives a new one', () => {
    store().setAllMembers([m(1, { roleColor: '#111' })]);
    store().setOnlineUsers([m(1, { status: 'online', clients: ['desktop'] })]);
    const first = store().onlineById.get('1');
    store().setOnlineUsers([m(1, { status: 'online', clients: ['desktop'] })]);
    expect(store().onlineById.get('1')).toBe(first);
    // the member record changed: the next list merges over the new one (what the online record has still wins)
    store().setAllMembers([m(1, { roleColor: '#222', displayName: 'One' })]);
    store().setOnlineUsers([m(1, { status: 'online', clients: ['desktop'] })]);
    expect(store().onlineById.get('1')).toMatchObject({ roleColor: '#111', displayName: 'One' });
    const second = store().onlineById.get('1');
    store().setOnlineUsers([m(1, { status: 'online', clients: ['desktop', 'mobile'] })]);
    expect(store().onlineById.get('1')).not.toBe(second);
    expect(store().onlineById.get('1')?.clients).toEqual(['desktop', 'mobile']);
  });

  // the raw fast path against reading then merging: same value, and the earlier object only when nothing changes
  it.each([
    ['the same fields again', { status: 'online', clients: ['desktop'] }, true],
    ['the same field in snake case', { status: 'online', clients: ['desktop'], custom_status_text: 'hi' }, true],
    ['0/1 flag read as the kept boolean', { status: 'online', clients: ['desktop'], isBot: 0 }, true],
    ['a field of the wrong kind is ignored', { status: 'online', clients: ['desktop'], roleColor: 5 }, true],
    ['a changed status', { status: 'away', clients: ['desktop'] }, false],
    ['null over a value', { status: null, clients: ['desktop'] }, false],
    ['another client list', { status: 'online', clients: ['desktop', 'mobile'] }, false],
    ['a field the earlier record lacks', { status: 'online', clients: ['desktop'], activityType: 'Playing' }, false],
    ['a renamed user', { status: 'online', clients: ['desktop'], username: 'other' }, false],
  ])('a raw record merged over its earlier one: %s', (_name, fields, keeps) => {
    const other = readMember(m(1, { roleColor: '#111' }))!;
    const earlier = mergeKeeping(readMember(m(1, { status: 'online', clients: ['desktop'], customStatusText: 'hi', isBot: false }))!, undefined, other);
    const raw = m(1, fields);
    const merged = mergeRawKeeping(raw, earlier, other);
    expect(merged).toEqual(mergeKeeping(readMember(raw)!, earlier, other));
    expect(merged === earlier).toBe(keeps);
  });

  it('a raw record that does not read is refused, and one over another base record is merged anew', () => {
    const earlier = mergeKeeping(readMember(m(1, { status: 'online' }))!, undefined, undefined);
    expect(mergeRawKeeping({ id: 1 }, earlier, undefined)).toBeNull();
    expect(mergeRawKeeping({ id: {}, username: 'u1', status: 'online' }, earlier, undefined)).toBeNull();
    expect(mergeRawKeeping('u1', earlier, undefined)).toBeNull();
    const other = readMember(m(1, { roleColor: '#222' }))!;
    const merged = mergeRawKeeping(m(1, { status: 'online' }), earlier, other);
    expect(merged).not.toBe(earlier);
    expect(merged).toMatchObject({ status: 'online', roleColor: '#222' });
  });

  it('several lists applied at once end as if applied one by one', () => {
    store().applyOnlineLists([[m(1, { activityType: 'Playing', activityText: 'Go' })], [m(1, { status: 'away' }), m(2)], [m(1, { customStatusText: 'c' })]]);
    expect(store().onlineUsers.map((u) => u.id)).toEqual(['1']);
    expect(store().onlineById.get('1')).toMatchObject({ activityType: 'Playing', status: 'away', customStatusText: 'c' });
  });

  // a record with every field the realm sends
  const full = (id: number, extra: Record<string, unknown> = {}) =>
    m(id, {
      displayName: null, avatar: null, accountType: 'local', role: 'member', isOwner: false, isBot: false, verified: false,
      roleName: null, roleHoist: false, rolePosition: 0, roleIcon: null, roleColor: null, roleStyleType: null, roleStyleColors: null,
      status: 'online', customStatusText: null, activityType: null, activityText: null, activityStartedAt: null, clients: ['desktop'],
      ...extra,
    });
  it.each([
    ['the newest list gives everyone in full', [[full(1, { status: 'away', customStatusText: 'x' }), m(2, { activityText: 'Go' })], [full(1), full(2)]]],
    ['a member given in part takes what it lacks through the earlier lists', [[m(1, { activityType: 'Playing', activityText: 'Go' })], [m(1, { status: 'away' }), full(2)], [full(2, { status: 'away' }), m(1, { customStatusText: 'c' })]]],
    ['a member missing from a list between starts again from its member record', [[m(1, { activityText: 'Go' })], [full(2)], [m(1, { status: 'away' }), full(2, { status: 'away' })]]],
    ['null wins; a field of the wrong kind leaves the earlier value', [[m(1, { customStatusText: 'a', roleColor: '#111' })], [full(1, { customStatusText: null, roleColor: 5 })]]],
    ['a field in snake case counts as given', [[m(1, { customStatusText: 'a', activityText: 'Go' })], [full(1, { customStatusText: undefined, activityText: undefined, custom_status_text: 'b', activity_text: null })]]],
    ['records of one member in one list merge in order', [[m(1, { activityText: 'Go' })], [m(1, { status: 'away' }), m(1, { customStatusText: 'c' })], [m(2), full(1, { clients: undefined }), m(1, { clients: ['mobile'] })]]],
    ['a member given in full and in part in the newest list', [[m(1, { activityText: 'Go' })], [m(1, { status: 'away' }), full(1, { status: 'online' })]]],
    ['lists that are not lists and records that do not read', [[m(1, { activityText: 'Go' }), { id: 2 }], 'nonsense', [m(1, { status: 'away' }), null, full(3)]]],
  ])('lists merged together end as if merged one by one: %s', (_name, lists) => {
    const start = () => {
      store().reset();
      store().setAllMembers([m(1, { roleName: 'Mods', customStatusText: 'member' }), m(2, { activityText: 'Chess' }), m(3)]);
      store().setOnlineUsers([m(1, { customStatusText: 'first', activityType: 'Custom' }), m(2, { status: 'away' })]);
    };
    start();
    for (const list of lists) store().setOnlineUsers(list);
    const oneByOne = store().onlineUsers;
    start();
    store().applyOnlineLists(lists);
    expect(store().onlineUsers).toEqual(oneByOne);
    expect([...store().onlineById.keys()]).toEqual(oneByOne.map((u) => u.id));
  });

  it('lists merged together keep the objects of members they leave as they were', () => {
    store().setOnlineUsers([full(1), full(2, { status: 'away' }), m(3, { status: 'away' })]);
    const [one, two, three] = store().onlineUsers;
    store().applyOnlineLists([
      [full(1, { status: 'away' }), full(2), m(3)],
      [full(1), full(2, { status: 'away' }), m(3, { status: 'away' })],
    ]);
    expect(store().onlineUsers.map((u, i) => u === [one, two, three][i])).toEqual([true, true, true]);
  });

  it('a snapshot round-trips both lists and loading one clears typing', () => {
    store().setAllMembers([m(1), m(2)]);
    store().setOnlineUsers([m(1, { status: 'online' })]);
    store().setTyping('c1', 'u1', true);
    const snap = store().getSnapshot();
    store().reset();
    expect(store().allMembers).toEqual([]);
    store().setTyping('c1', 'u1', true);
    store().loadSnapshot({ ...snap });
    expect(store().allMembers.map((x) => x.id)).toEqual(['1', '2']);
    expect(store().onlineById.get('1')?.status).toBe('online');
    expect(store().typingUsers).toEqual({});
  });
});

describe('typing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a name goes 3 s after the last signal, once per name, and false removes it at once', () => {
    store().setTyping('c', 'ann', true);
    vi.advanceTimersByTime(2_000);
    store().setTyping('c', 'ann', true);
    store().setTyping('c', 'bob', true);
    expect(store().typingUsers.c).toEqual(['ann', 'bob']);
    vi.advanceTimersByTime(2_999);
    expect(store().typingUsers.c).toEqual(['ann', 'bob']);
    store().setTyping('c', 'bob', false);
    vi.advanceTimersByTime(1);
    expect(store().typingUsers.c).toEqual([]);
  });
});

const entry = (id: number, extra: Partial<Member> = {}): Member => ({ id: String(id), username: `u${id}`, ...extra });

describe('member list groups and headers', () => {
  const titles = (online: Member[], members: Member[], visible: Set<string> | null = null) =>
    groupMembers(memberEntries(online, members, new Map(members.map((x) => [x.id, x])), visible)).map((g) => [g.header, g.entries.map((e) => e.id)]);

  it.each([
    ['no hoisted role: one "Online" group', [entry(1), entry(2), entry(3)], [entry(4), entry(5)], null, [['Online — 3', ['1', '2', '3']], ['Offline - 2', ['4', '5']]]],
    [
      'hoisted roles by position, highest first, then "Members"',
      [entry(1, { roleHoist: true, roleName: 'Mod', rolePosition: 2 }), entry(2), entry(3, { roleHoist: true, roleName: 'Admin', rolePosition: 9 }), entry(4, { roleHoist: false, roleName: 'Quiet', rolePosition: 50 })],
      [],
      null,
      [['Admin — 1', ['3']], ['Mod — 1', ['1']], ['Members — 2', ['2', '4']]],
    ],
    ['"OFFLINE" and "invisible" online users sit with the offline ones', [entry(1, { status: ' OFFLINE ' }), entry(2, { status: 'invisible' }), entry(3, { status: 'away' })], [], null, [['Online — 1', ['3']], ['Offline - 2', ['1', '2']]]],
    ['the visible set filters both', [entry(1), entry(2)], [entry(3), entry(4)], new Set(['2', '4']), [['Online — 1', ['2']], ['Offline - 1', ['4']]]],
    ['an online user is not listed again among the members', [entry(1)], [entry(1), entry(2)], null, [['Online — 1', ['1']], ['Offline - 1', ['2']]]],
  ])('%s', (_name, online, members, visible, expected) => {
    expect(titles(online, members, visible)).toEqual(expected);
  });

  it('records the store kept give the same entries again; a changed record a new one', () => {
    store().setAllMembers([m(1), m(2), m(3)]);
    store().setOnlineUsers([m(1, { status: 'online' }), m(2, { status: 'online' })]);
    const entriesNow = () => memberEntries(store().onlineUsers, store().allMembers, store().memberById, null);
    const before = entriesNow();
    store().setOnlineUsers([m(1, { status: 'online' }), m(2, { status: 'away' })]);
    const after = entriesNow();
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
    expect(after[1].status).toBe('away');
    expect(after[2]).toBe(before[2]);
  });

  it('an offline entry reads "invisible" and an online one keeps the member record under its presence', () => {
    const members = [entry(1, { roleColor: '#f00', status: 'online' }), entry(2, { status: 'online' })];
    const entries = memberEntries([entry(1, { status: 'OFFLINE' })], members, new Map(members.map((x) => [x.id, x])), null);
    expect(entries.map((e) => [e.id, e.status, e.offline, e.roleColor])).toEqual([
      ['1', 'invisible', true, '#f00'],
      ['2', 'invisible', true, undefined],
    ]);
  });
});

describe('member list layout', () => {
  const members = [
    entry(1, { roleHoist: true, roleName: 'Mods', rolePosition: 2, roleIcon: '⭐' }),
    entry(2, { roleHoist: true, roleName: 'Mods', rolePosition: 2 }),
    entry(3),
    entry(4),
  ];
  const byId = new Map(members.map((x) => [x.id, x]));
  const online = [entry(2, { status: 'online' }), entry(1, { status: 'away', clients: ['desktop'] }), entry(3, { status: 'online', activityText: 'Go' })];
  /** What the list shows: headers and, for each member row, its entry. */
  const shown = (layout: MemberLayout) => layout.rows.map((r) => (r.kind === 'header' ? [r.group.header, r.group.icon] : layoutEntry(layout, r)));

  it.each([
    ['a status between online and away', (l: Member[]) => [{ ...l[0], status: 'away' }, l[1], l[2]], true],
    ['an activity and clients', (l: Member[]) => [l[0], { ...l[1], clients: ['mobile'] }, { ...l[2], activityText: 'Chess' }], true],
    ['a role field given again with the value of the member record', (l: Member[]) => [l[0], { ...l[1], roleName: 'Mods' }, l[2]], true],
    ['going offline', (l: Member[]) => [l[0], l[1], { ...l[2], status: 'Offline' }], false],
    ['turning invisible', (l: Member[]) => [{ ...l[0], status: 'invisible' }, l[1], l[2]], false],
    ['a hoisted role taken away', (l: Member[]) => [{ ...l[0], roleHoist: false }, l[1], l[2]], false],
    ['the first member of a group with another icon', (l: Member[]) => [{ ...l[0], roleIcon: '🔥' }, l[1], l[2]], false],
    ['a new position', (l: Member[]) => [l[0], { ...l[1], rolePosition: 5 }, l[2]], false],
    ['someone comes online', (l: Member[]) => [...l, entry(4)], false],
    ['two members swap places', (l: Member[]) => [l[1], l[0], l[2]], false],
  ])('a new online list with %s: rows kept %s, and what shows is as laid out afresh', (_name, change, kept) => {
    const first = layoutMembers(null, online, members, byId, null);
    const next = change(online);
    const layout = layoutMembers(first, next, members, byId, null);
    expect(layout.rows === first.rows).toBe(kept);
    expect(shown(layout)).toEqual(shown(layoutMembers(null, next, members, byId, null)));
  });

  it('other members, a new member map or another visible set lay the list out again; the same lists give the same layout', () => {
    const first = layoutMembers(null, online, members, byId, null);
    expect(layoutMembers(first, online, members, byId, null)).toBe(first);
    const others = [...members, entry(5)];
    expect(layoutMembers(first, online, others, new Map(others.map((x) => [x.id, x])), null).rows).toHaveLength(first.rows.length + 1);
    expect(layoutMembers(first, online, members, new Map(byId), null).rows).not.toBe(first.rows);
    const visible = layoutMembers(first, online, members, byId, new Set(['1', '4']));
    expect(shown(visible)).toEqual([['Mods — 1', '⭐'], expect.objectContaining({ id: '1' }), ['Offline - 1', null], expect.objectContaining({ id: '4', offline: true })]);
  });

  it('kept rows read the new records, and a member the list left as it was keeps its entry', () => {
    const first = layoutMembers(null, online, members, byId, null);
    const next = [{ ...online[0], status: 'away' }, online[1], online[2]];
    const layout = layoutMembers(first, next, members, byId, null);
    const at = (l: MemberLayout, id: string) => {
      const row = l.rows.find((r) => r.kind === 'member' && r.id === id);
      return row?.kind === 'member' ? layoutEntry(l, row) : null;
    };
    expect(at(layout, '2')).toMatchObject({ status: 'away', roleName: 'Mods' });
    expect(at(layout, '1')).toBe(at(first, '1'));
    expect(at(layout, '4')).toBe(at(first, '4'));
  });
});

describe('elapsed times and the plain line', () => {
  it.each([
    [0, '0s', '0d 0h 0m 0s'],
    [59, '59s', '0d 0h 0m 59s'],
    [300, '5m', '0d 0h 5m 0s'],
    [2 * 3600 + 5 * 60 + 9, '2h 5m', '0d 2h 5m 9s'],
    [86400 + 2 * 3600 + 3 * 60 + 4, '26h 3m', '1d 2h 3m 4s'],
  ])('%i s → "%s" / "%s"', (seconds, compact, detailed) => {
    expect(compactElapsed(seconds)).toBe(compact);
    expect(detailedElapsed(seconds)).toBe(detailed);
  });

  it.each([
    ['missing', undefined, null],
    ['not finite', Number.NaN, null],
    ['zero', 0, null],
    ['in the future', 2_000, 0],
    ['past', 700, 300],
  ])('start %s', (_n, start, expected) => {
    expect(elapsedSeconds(start, 1_000_000)).toBe(expected);
  });

  it.each([
    ['activity with time', { activityType: 'Playing', activityText: 'Chess', activityStartedAt: 700, customStatusText: 'hidden' }, '🎮 Playing Chess • 5m'],
    ['custom activity shows its text alone', { activityType: 'Custom', activityText: 'Baking' }, 'Baking'],
    ['listening', { activityType: 'Listening', activityText: 'Rain', activityStartedAt: 990 }, '🎵 Listening Rain • 10s'],
    ['custom status without activity', { customStatusText: 'brb', activityType: 'Playing' }, 'brb'],
    ['nothing', {}, ''],
  ])('%s', (_n, fields, expected) => {
    expect(presencePlainText(fields, 1_000_000)).toBe(expected);
  });
});

describe('presence queue', () => {
  const target = {
    stage: (l: unknown) => store().stageOnlineList(l),
    merge: () => store().mergeStagedOnlineList(),
    show: () => store().showMergedOnlineLists(),
    commit: () => store().commitOnlineLists(),
    drop: () => store().dropStagedOnlineLists(),
  };
  /** A scheduler run by hand: `tasks` holds what waits. */
  const manual = () => {
    const tasks: (() => void)[] = [];
    const schedule = (fn: () => void) => {
      tasks.push(fn);
      return () => void tasks.splice(tasks.indexOf(fn) >>> 0, 1);
    };
    return { tasks, schedule, runOne: () => tasks.shift()?.() };
  };

  it('a merged list shows at the next frame and one that comes meanwhile at the frame after, in order; dropped lists never show', () => {
    let run: (() => void) | null = null;
    const schedule = (fn: () => void) => ((run = fn), () => (run = null));
    // merge tasks run at once
    const q = createPresenceQueue(target, schedule, (fn) => (fn(), () => {}));
    const changes = vi.fn();
    const unsub = useMembersStore.subscribe(changes);
    q.push([m(1, { activityType: 'Playing', activityText: 'Go' })]);
    q.push([m(1, { status: 'away' }), m(2)]);
    expect(store().onlineUsers).toEqual([]);
    run!();
    expect(changes).toHaveBeenCalledTimes(1);
    expect(store().onlineUsers.map((u) => u.id)).toEqual(['1']);
    run!();
    expect(changes).toHaveBeenCalledTimes(2);
    expect(store().onlineById.get('1')).toMatchObject({ activityType: 'Playing', status: 'away' });
    q.push([m(3)]);
    q.drop();
    expect(run).toBeNull();
    q.flush();
    expect(store().onlineUsers.map((u) => u.id)).toEqual(['1', '2']);
    // a patch before the frame keeps the list that came first
    q.push([m(1, { status: 'online' })]);
    store().updateOnlineUser(1, { customStatusText: 'hi' });
    expect(store().onlineById.get('1')).toMatchObject({ status: 'online', customStatusText: 'hi' });
    unsub();
  });

  it('lists that arrive together are merged as one in a task after them; lists during a waiting frame are merged after it', () => {
    const frame = manual();
    const soon = manual();
    const merges = vi.fn(target.merge);
    const q = createPresenceQueue({ ...target, merge: merges }, frame.schedule, soon.schedule);
    const changes = vi.fn();
    const unsub = useMembersStore.subscribe(changes);
    q.push([m(1, { activityType: 'Playing', activityText: 'Go' }), m(2)]);
    q.push([m(1, { status: 'away' })]);
    q.push([m(1, { customStatusText: 'c' }), m(3)]);
    // nothing merged in the task that received them; one task waits for the three
    expect(merges).not.toHaveBeenCalled();
    expect([soon.tasks.length, frame.tasks.length]).toEqual([1, 0]);
    soon.runOne();
    expect(merges).toHaveBeenCalledTimes(1);
    expect([soon.tasks.length, frame.tasks.length]).toEqual([0, 1]);
    expect(changes).not.toHaveBeenCalled();
    // lists while the merged result waits for its frame: no merge before that frame
    q.push([m(1, { status: 'online' }), m(3), m(4)]);
    q.push([m(1, {}), m(4)]);
    expect([soon.tasks.length, frame.tasks.length]).toEqual([0, 1]);
    frame.runOne();
    expect(changes).toHaveBeenCalledTimes(1);
    expect(store().onlineUsers.map((u) => u.id)).toEqual(['1', '3']);
    expect(store().onlineById.get('1')).toMatchObject({ activityType: 'Playing', status: 'away', customStatusText: 'c' });
    // after the frame, the two that waited are merged together and shown at the next one
    expect([soon.tasks.length, frame.tasks.length]).toEqual([1, 0]);
    soon.runOne();
    expect(merges).toHaveBeenCalledTimes(2);
    frame.runOne();
    expect(changes).toHaveBeenCalledTimes(2);
    expect(store().onlineUsers.map((u) => u.id)).toEqual(['1', '4']);
    expect(store().onlineById.get('1')).toMatchObject({ activityType: 'Playing', status: 'online', customStatusText: 'c' });
    expect([soon.tasks.length, frame.tasks.length]).toEqual([0, 0]);
    // lists dropped, merged or not, never show
    q.push([m(5)]);
    soon.runOne();
    q.push([m(6)]);
    q.drop();
    expect([frame.tasks.length, soon.tasks.length]).toEqual([0, 0]);
    q.flush();
    expect(store().onlineUsers.map((u) => u.id)).toEqual(['1', '4']);
    // a flush merges and shows what is left at once
    q.push([m(6)]);
    soon.runOne();
    q.push([m(7)]);
    q.flush();
    expect(store().onlineUsers.map((u) => u.id)).toEqual(['7']);
    expect([frame.tasks.length, soon.tasks.length]).toEqual([0, 0]);
    q.push([m(8)]);
    expect(soon.tasks.length).toBe(1);
    unsub();
  });
});

describe('merging lists of thousands', () => {
  const N = Math.round(MERGE_SLICE * 2.5);
  // every third member given in part (no clients), the rest in full
  const list = (status: string, activityText?: string) =>
    Array.from({ length: N }, (_, i) =>
      m(i + 1, {
        status: i % 7 === 0 ? 'away' : status,
        ...(activityText === undefined ? {} : { activityText }),
        ...(i % 3 === 0 ? {} : { clients: ['desktop'], customStatusText: null, activityType: null, activityStartedAt: null }),
      }),
    );

  it('runs a slice per task, ends as if merged one by one, and lists that come meanwhile wait for the next merge', () => {
    const lists = [list('online', 'Go'), list('away').slice(5), list('online')];
    for (const l of lists) store().setOnlineUsers(l);
    const oneByOne = store().onlineUsers;
    const then = list('away', 'Chess');
    store().setOnlineUsers(then);
    const after = store().onlineUsers;

    store().reset();
    const soon: (() => void)[] = [];
    const frame: (() => void)[] = [];
    const merges = vi.fn(() => store().mergeStagedOnlineList());
    const q = createPresenceQueue(
      { stage: (l) => store().stageOnlineList(l), merge: merges, show: () => store().showMergedOnlineLists(), commit: () => store().commitOnlineLists(), drop: () => store().dropStagedOnlineLists() },
      (fn) => (frame.push(fn), () => {}),
      (fn) => (soon.push(fn), () => {}),
    );
    for (const l of lists) q.push(l);
    soon.shift()!();
    // a list during the merge is not part of it
    q.push(then);
    while (soon.length > 0) soon.shift()!();
    expect(merges.mock.calls.length).toBeGreaterThanOrEqual(3);
    expect(frame).toHaveLength(1);
    frame.shift()!();
    expect(store().onlineUsers).toEqual(oneByOne);
    expect(soon).toHaveLength(1);
    while (soon.length > 0) soon.shift()!();
    frame.shift()!();
    expect(store().onlineUsers).toEqual(after);
  });
});

describe('own central presence cache', () => {
  beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));
  afterEach(() => vi.unstubAllGlobals());

  it('a write changes only the fields it gives; bad stored text reads as empty', () => {
    writeCentralPresence('u1', { status: 'away', customStatusText: 'hi', bogus: 1 });
    writeCentralPresence('u1', { customStatusText: null, activityStartedAt: 'x' });
    expect(readCentralPresence('u1')).toEqual({ status: 'away', customStatusText: null });
    localStorage.setItem('vantoria:central-presence:u2', '{not json');
    expect(readCentralPresence('u2')).toEqual({});
  });
});
