import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import { useContentPrefsStore } from '../../settings/contentPrefs';
import {
  contextMenuActions,
  hoverBarActions,
  hoverTitle,
  keybindAction,
  realmMessageCapabilities,
  type ActionHandlers,
  type MessageActionId,
} from './actions';
import { channelRights, permissionViewOf, type RealmUserFields } from '../../permissions/rights';
import { contentTagsOf, firstCoverText, isGated, otherCoverMark, tagLabels } from './gating';
import { MediaBatchRow, type BatchMessage } from './MediaBatchRow';
import { MessageAttachments, attachmentsOf } from './MessageAttachments';
import { MessageActionBar, MessageMenuItems } from './MessageActionBar';
import { MessageEditBox, editKeyAction, editRows } from './MessageEditBox';
import { SystemMessageRow } from './SystemMessageRow';
import { systemMessageText } from './systemText';
import { formatPlayerTime, nextSpeed, speedLabel, voiceExpiryLabel, waveformBars, type PlaybackSpeed } from './voice';

const ALL: ActionHandlers = Object.fromEntries(
  (['react', 'reply', 'forward', 'pin', 'thread', 'edit', 'copy', 'speak', 'mark_unread', 'delete'] as MessageActionId[]).map((id) => [id, () => {}]),
);

const bit = (n: number) => 2 ** n;
const REACT = bit(10);
const THREAD = bit(6);
const PIN = bit(20);
const MANAGE = bit(19);
const ADMINISTRATOR = bit(43);
const MEMBER = REACT | THREAD | PIN;

interface Case {
  user?: RealmUserFields;
  channel?: { type?: string; effective_permissions?: number };
  own?: boolean;
  pending?: boolean;
}

const capsOf = ({ user = { role: 'member', permissions: 0 }, channel = { type: 'text' }, own = false, pending = false }: Case) =>
  realmMessageCapabilities({ own, pending, mediaChannel: channel.type === 'media', rights: channelRights(permissionViewOf(user), channel) });

describe('realm message rights', () => {
  // the case, the hover bar's actions, the context menu's actions
  it.each<[string, Case, string, string]>([
    ['own message, member rights', { own: true, user: { role: 'member', permissions: MEMBER } }, 'react reply forward pin thread edit delete', 'reply forward pin thread edit delete'],
    ['own message, no rights', { own: true }, 'reply forward edit delete', 'reply forward edit delete'],
    ['own message in a media channel', { own: true, channel: { type: 'media' } }, 'reply forward delete', 'reply forward delete'],
    ["another's message, member rights", { user: { role: 'member', permissions: MEMBER } }, 'react reply forward pin thread', 'reply forward pin thread'],
    ["another's message, member rights, channel without reactions", { user: { role: 'member', permissions: MEMBER }, channel: { effective_permissions: THREAD | PIN } }, 'reply forward pin thread', 'reply forward pin thread'],
    ["another's message, manage messages", { user: { role: 'member', permissions: MANAGE } }, 'reply forward delete', 'reply forward delete'],
    ["another's message, ADMINISTRATOR", { user: { role: 'member', permissions: ADMINISTRATOR } }, 'react reply forward pin thread delete', 'reply forward pin thread delete'],
    ["another's message, admin role", { user: { role: 'admin', permissions: 0 } }, 'react reply forward pin thread delete', 'reply forward pin thread delete'],
    ["another's message, owner role", { user: { role: 'owner', permissions: 0 } }, 'react reply forward pin thread delete', 'reply forward pin thread delete'],
    ["another's message, realm owner", { user: { role: 'member', permissions: 0, isOwner: true } }, 'react reply forward pin thread delete', 'reply forward pin thread delete'],
    ['realm owner viewing as a role without rights', { user: { role: 'owner', isOwner: true, permissions: 0, viewAsRole: { roleId: 'r' } } }, 'reply forward', 'reply forward'],
    ['own pending message, every right', { own: true, pending: true, user: { role: 'owner', permissions: MEMBER | MANAGE } }, '', ''],
  ])('%s', (_case, input, hover, menu) => {
    const caps = capsOf(input);
    expect(hoverBarActions(caps, ALL).map((a) => a.id).join(' ')).toBe(hover);
    expect(contextMenuActions(caps, ALL).map((a) => a.id).join(' ')).toBe(menu);
  });

  it('offers only actions that have a handler, and copy, speak and mark unread where a row allows them', () => {
    const caps = { ...capsOf({ own: true, user: { role: 'member', permissions: MEMBER } }), canCopy: true, canSpeak: true, canMarkUnread: true };
    expect(hoverBarActions(caps, { reply: () => {}, copy: () => {} }).map((a) => a.id)).toEqual(['reply']);
    expect(contextMenuActions(caps, ALL).map((a) => a.label)).toEqual(['Reply', 'Forward', 'Pin', 'Thread', 'Edit', 'Copy Text', 'Speak', 'Mark Unread', 'Delete']);
    expect(contextMenuActions(caps, ALL).find((a) => a.id === 'delete')?.danger).toBe(true);
  });

  it('names the hover buttons and maps keyboard actions to allowed ones only', () => {
    expect((['react', 'pin', 'thread', 'reply', 'forward', 'edit', 'delete'] as const).map((id) => hoverTitle(id, false))).toEqual([
      'Add reaction', 'Pin', 'Start Thread', 'Reply', 'Forward', 'Edit', 'Delete',
    ]);
    expect(hoverTitle('pin', true)).toBe('Unpin');
    const caps = capsOf({ own: true });
    expect(keybindAction('msg_edit', caps, ALL, false)).toBe('edit');
    expect(keybindAction('msg_edit', caps, ALL, true)).toBeNull();
    expect(keybindAction('msg_pin', caps, ALL, false)).toBeNull();
    expect(keybindAction('msg_copy_text', caps, ALL, false)).toBeNull();
    expect(keybindAction('msg_unknown', caps, ALL, false)).toBeNull();
  });
});

describe('action bar and menu', () => {
  it('draws the allowed actions with their titles, delete in the danger colour', () => {
    const caps = capsOf({ own: true, user: { role: 'member', permissions: MEMBER } });
    const bar = renderToStaticMarkup(createElement(MessageActionBar, { capabilities: caps, handlers: ALL, pinned: true }));
    expect([...bar.matchAll(/title="([^"]+)"/g)].map((m) => m[1])).toEqual(['Add reaction', 'Reply', 'Forward', 'Unpin', 'Start Thread', 'Edit', 'Delete']);
    const pending = capsOf({ own: true, pending: true, user: { role: 'member', permissions: MEMBER } });
    expect(renderToStaticMarkup(createElement(MessageActionBar, { capabilities: pending, handlers: ALL }))).toBe('');
    const menu = renderToStaticMarkup(createElement(MessageMenuItems, { capabilities: caps, handlers: ALL, onDone: () => {} }));
    expect([...menu.matchAll(/>([^<]+)<\/button>/g)].map((m) => m[1])).toEqual(['Reply', 'Forward', 'Pin', 'Thread', 'Edit', 'Delete']);
    expect(menu).toMatch(/text-danger[^>]*>Delete</);
  });
});

describe('edit box', () => {
  it.each([
    ['Enter', false, false, 'save'],
    ['Enter', true, false, null],
    ['Enter', false, true, null],
    ['Escape', false, false, 'cancel'],
    ['a', false, false, null],
  ] as const)('%s (shift %s, composing %s) does %s', (key, shift, composing, action) => {
    expect(editKeyAction(key, shift, composing)).toBe(action);
  });

  it('grows between its row limits and shows the texts of each variant', () => {
    expect([editRows('one', 2, 8), editRows('a\nb\nc', 2, 8), editRows('\n'.repeat(20), 2, 8)]).toEqual([2, 3, 8]);
    const props = { value: 'x', onChange: () => {}, onSave: () => {}, onCancel: () => {} };
    const compact = renderToStaticMarkup(createElement(MessageEditBox, props)).replace(/<[^>]+>/g, '');
    expect(compact).toContain('escape to cancel · enter to save');
    const buttons = renderToStaticMarkup(createElement(MessageEditBox, { ...props, variant: 'buttons' }));
    expect(buttons).toContain('Enter to save • Shift+Enter for newline • Esc to cancel');
    expect(buttons).toContain('maxLength="2000"');
  });
});

const ALLOW_ALL = { allowNsfw: true, nsfwLewds: true, nsfwBlood: true, nsfwGore: true };

describe('content covers', () => {
  it.each([
    [[], ALLOW_ALL, false],
    [[], { ...ALLOW_ALL, allowNsfw: false }, false],
    [['spoiler'], ALLOW_ALL, true],
    [['gore'], ALLOW_ALL, false],
    [['custom_tag'], { ...ALLOW_ALL, allowNsfw: false }, true],
    [['sexual'], { ...ALLOW_ALL, nsfwLewds: false }, true],
    [['blood'], { ...ALLOW_ALL, nsfwLewds: false }, false],
    [['blood'], { ...ALLOW_ALL, nsfwBlood: false }, true],
    [['disturbing'], { ...ALLOW_ALL, nsfwGore: false }, true],
  ])('tags %j with %j: covered %s', (tags, prefs, covered) => {
    expect(isGated(tags, prefs)).toBe(covered);
  });

  it('labels tags and writes the covers', () => {
    expect(contentTagsOf([' Spoiler ', 'GORE'])).toEqual(['spoiler', 'gore']);
    expect(contentTagsOf('["lewd"]')).toEqual(['lewd']);
    expect(contentTagsOf('blood, gore')).toEqual(['blood', 'gore']);
    expect(tagLabels(['spoiler', 'lewd', 'sexual', 'violence', 'gore', 'blood', 'body-horror_extra stuff'])).toEqual([
      'Spoiler', 'Lewd', 'Gore', 'Blood', 'Body Horror Extra Stuff',
    ]);
    expect(firstCoverText(['spoiler'])).toEqual({ title: 'Spoiler - Click to reveal', subtags: null });
    expect(firstCoverText(['spoiler', 'gore'])).toEqual({ title: 'NSFW Media - Click to reveal', subtags: 'Subtags: [Spoiler, Gore]' });
    expect(otherCoverMark(['spoiler'])).toBe('🙈');
    expect(otherCoverMark(['spoiler', 'gore'])).toBe('🔞');
  });
});

describe('attachments', () => {
  afterEach(() => useContentPrefsStore.setState({ ...ALLOW_ALL, loaded: false }));

  const REALM = 'http://127.0.0.1:4200';
  const two = [
    { url: '/uploads/a.png', mime: 'image/png', name: 'a.png' },
    { url: '/uploads/b.mp4', mime: 'video/mp4' },
  ];
  const draw = (props: Partial<Parameters<typeof MessageAttachments>[0]>) =>
    renderToStaticMarkup(createElement(MessageAttachments, { attachments: two, realmBase: REALM, ...props }));

  it('covers every attachment, the first with the text and the others with a mark', () => {
    useContentPrefsStore.setState(ALLOW_ALL);
    const spoiler = draw({ tags: ['spoiler'] });
    expect(spoiler).toContain('Spoiler - Click to reveal');
    expect(spoiler).toContain('🙈');
    expect(spoiler.match(/data-testid="attachment-cover"/g)).toHaveLength(2);
    const nsfw = draw({ tags: ['spoiler', 'gore'] });
    expect(nsfw).toContain('NSFW Media - Click to reveal');
    expect(nsfw).toContain('Subtags: [Spoiler, Gore]');
    expect(nsfw).toContain('🔞');
    expect(draw({ tags: ['gore'] })).not.toContain('attachment-cover');
  });

  it('draws realm paths, leaves out placed and unsafe ones, and sandboxes documents', () => {
    const html = draw({ attachments: [...two, { url: 'javascript:alert(1)' }, { url: '/uploads/doc.pdf', mime: 'application/pdf' }], placed: [0] });
    expect(html).not.toContain('a.png');
    expect(html).toContain(`src="${REALM}/uploads/b.mp4"`);
    expect(html).not.toContain('javascript:');
    expect(html).toMatch(/<iframe src="http:\/\/127\.0\.0\.1:4200\/uploads\/doc\.pdf" title="PDF preview" sandbox=""/);
    expect(attachmentsOf({ attachment_url: '/uploads/x.png', attachment_type: 'image/png', attachment_size: 3 })).toEqual([
      { url: '/uploads/x.png', mime: 'image/png', size: 3 },
    ]);
  });

  it('shows an expired voice message as expired, and a live one with its badge', () => {
    const voice = [{ url: '/uploads/v.webm', mime: 'audio/webm' }];
    const now = 1_800_000_000_000;
    const expired = draw({ attachments: voice, voiceExpiresAt: now - 1, now });
    expect(expired).toContain('Voice message expired');
    expect(expired).not.toContain('voice-player');
    const live = draw({ attachments: voice, voiceExpiresAt: now + 30 * 60_000, now });
    expect(live).toContain('voice-player');
    expect(live).toContain('Deletes in 30m');
  });
});

describe('media batch', () => {
  afterEach(() => useContentPrefsStore.setState({ ...ALLOW_ALL, loaded: false }));

  const batch: BatchMessage[] = [
    { id: 'm1', attachments: [{ url: '/uploads/a.png', mime: 'image/png' }], pinned: 1 },
    { id: 'm2', attachment_url: '/uploads/b.mp4', attachment_type: 'video/mp4', nsfw_tags: ['spoiler'] },
    { id: 'm3', attachments: [{ url: 'javascript:alert(1)', mime: 'image/png' }, { url: '/uploads/v.webm', mime: 'audio/webm' }] },
  ];
  const draw = (over: Partial<Parameters<typeof MediaBatchRow>[0]> = {}) =>
    renderToStaticMarkup(
      createElement(MediaBatchRow, {
        messages: batch,
        showHeader: true,
        authorName: 'owner',
        authorIsOwner: true,
        timestampLabel: 'Today at 1:00 PM',
        realmBase: 'http://127.0.0.1:4200',
        canPin: () => true,
        canDelete: (m) => m.id === 'm1',
        canDeleteBatch: false,
        onTogglePin: () => {},
        onDelete: () => {},
        ...over,
      }),
    );

  it('draws one tile per image or video, covered by its own tags, with buttons by the rights', () => {
    useContentPrefsStore.setState(ALLOW_ALL);
    const html = draw();
    expect(html.match(/data-testid="batch-tile"/g)).toHaveLength(2);
    expect(html).toContain('♛ owner');
    expect(html).toContain('🙈');
    expect(html).not.toContain('javascript:');
    expect(html.replace(/<[^>]+>/g, '|')).toMatch(/Unpin\|+Delete.*\|Pin\|/);
    expect(html).toContain('aria-label="Scroll left"');
    expect(html).not.toContain('Delete batch');
    expect(draw({ canDeleteBatch: true })).toContain('title="Delete all media in this batch"');
  });
});

describe('voice player arithmetic', () => {
  it.each([
    [null, null],
    [0, null],
    [1, 'Expiring soon'],
    [90_000, 'Deletes in 2m'],
    [59 * 60_000, 'Deletes in 59m'],
    [60 * 60_000, 'Deletes in 1h'],
    [23 * 3_600_000 + 59 * 60_000, 'Deletes in 23h'],
    [3 * 86_400_000 + 5, 'Deletes in 3d'],
  ])('expiry %j from now reads %j', (left, label) => {
    const now = 1_000_000_000;
    expect(voiceExpiryLabel(left === null ? null : left === 0 ? 0 : now + left, now)).toBe(label);
  });

  it('cycles speeds from 1X and writes times', () => {
    const seen: string[] = [];
    let s: PlaybackSpeed = 1;
    for (let i = 0; i < 4; i++) seen.push(speedLabel((s = nextSpeed(s))));
    expect(seen).toEqual(['1.5X', '2X', '0.75X', '1X']);
    expect([formatPlayerTime(0), formatPlayerTime(65.9), formatPlayerTime(Number.NaN), formatPlayerTime(Infinity)]).toEqual(['0:00', '1:05', '--:--', '--:--']);
  });

  it('draws 40 smoothed bars scaled to the loudest, at least 15 % high', () => {
    const samples = new Float32Array(4000);
    for (let i = 3900; i < 4000; i++) samples[i] = i % 2 ? 0.5 : -0.5;
    const bars = waveformBars(samples);
    expect(bars).toHaveLength(40);
    expect(bars[39]).toBe(1);
    // the last slice's neighbour shares a third of it
    expect(bars[38]).toBeCloseTo(0.5, 5);
    expect(bars[0]).toBe(0.15);
    expect(waveformBars(new Float32Array(10))).toEqual(Array(40).fill(0.15));
  });
});

describe('system messages', () => {
  it.each([
    ['group_created', { actorDisplayName: 'Ann' }, null, 'Ann created the group chat'],
    ['MEMBER_ADDED', { actorUsername: 'ann', memberName: 'bob' }, null, 'ann added bob'],
    ['group_member_removed', {}, null, 'Someone removed a member'],
    ['retention_changed', { actorName: 'a', retention_days: 7 }, null, 'a changed retention to 7 days'],
    ['retention_changed', {}, null, 'Someone changed retention settings'],
    ['retention_requested', { requestedDays: 3 }, null, 'Someone requested retention change to 3 days'],
    ['call_ended', { durationSeconds: 3725 }, null, 'Call lasted 1h 2m 5s'],
    ['call_ended', { duration: 65 }, null, 'Call lasted 1m 5s'],
    ['call_ended', {}, null, 'Call ended'],
    ['call_missed', {}, 'Missed a call from ann', 'Missed a call from ann'],
    ['central_account_limited', {}, null, 'This account has been limited by Central: DM and group-chat calls are disabled for 14 days.'],
    ['something_new', {}, '', 'System message'],
  ])('%s %j reads %j', (type, data, text, expected) => {
    expect(systemMessageText(type, data, text)).toBe(expected);
  });

  it('draws the pill with its time and action', () => {
    const html = renderToStaticMarkup(
      createElement(SystemMessageRow, { systemType: 'call_started', systemData: { actorName: 'ann' }, timestampLabel: 'Today at 1:00 PM', actionLabel: 'Jump', onAction: () => {}, icon: '🛠' }),
    );
    expect(html.replace(/<[^>]+>/g, '')).toBe('🛠ann started a call• Today at 1:00 PMJump');
  });
});
