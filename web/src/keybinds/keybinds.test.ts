import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { readBindings, serializeBindings, defaultBindings } from './bindings';
import { KEYBIND_ACTIONS, KEYBIND_CATEGORIES } from './catalogue';
import {
  comboFromEvent,
  comboPills,
  comboToText,
  combosMatch,
  keyLabel,
  parseCombo,
  releasesHeldKey,
  type KeyCombo,
} from './combo';
import { decideKeyAction, isSoftReloadKey, matchingActions, stepWrap, type KeySituation } from './decide';
import { createKeybindStore } from './store';

const KEY = 'vantoria.keybinds.v1';

describe('catalogue', () => {
  it('holds 42 actions in four categories in order, two of them reserved', () => {
    expect(KEYBIND_CATEGORIES.map((c) => c.id)).toEqual(['chat', 'messages', 'navigation', 'voiceVideo']);
    const counts = KEYBIND_CATEGORIES.map((c) => KEYBIND_ACTIONS.filter((a) => a.category === c.id).length);
    expect(counts).toEqual([15, 10, 10, 7]);
    expect(new Set(KEYBIND_ACTIONS.map((a) => a.id)).size).toBe(42);
    expect(KEYBIND_ACTIONS.filter((a) => !a.editable).map((a) => a.id)).toEqual(['chat_focus_text_area_any', 'nav_open_keybinds']);
    // every default reads back to the same text
    for (const a of KEYBIND_ACTIONS) for (const d of a.defaults) expect(comboToText(parseCombo(d)!), a.id).toBe(d);
  });
});

describe('combination text', () => {
  it.each<[string, KeyCombo | null]>([
    ['ctrl+shift+m', { key: 'm', ctrl: true, shift: true }],
    [' Ctrl + Alt + ArrowUp ', { key: 'arrowup', ctrl: true, alt: true }],
    ['esc', { key: 'escape' }],
    ['any', { key: 'any', anyKey: true }],
    ['+', { key: '+' }],
    ['shift++', { key: '+', shift: true }],
    ['ctrl+plus', { key: '+', ctrl: true }],
    ['meta+k', { key: 'k', meta: true }],
    ["ctrl+'", { key: "'", ctrl: true }],
    ['ctrl++shift+k', { key: 'k', ctrl: true, shift: true }], // empty parts dropped
    ['hyper+k', null],
    ['', null],
    ['+++', { key: '+' }], // empty parts dropped
    [42 as unknown as string, null],
  ])('%j reads as %j', (text, combo) => {
    expect(parseCombo(text)).toEqual(combo);
  });

  it('writes flags in the order ctrl, shift, alt, meta, and a "+" key that reads back', () => {
    expect(comboToText({ key: 'k', meta: true, alt: true, shift: true, ctrl: true })).toBe('ctrl+shift+alt+meta+k');
    for (const combo of [{ key: '+' }, { key: '+', ctrl: true, shift: true }, { key: 'space', alt: true }] as KeyCombo[]) {
      expect(parseCombo(comboToText(combo))).toEqual(combo);
    }
  });
});

describe('key events and matching', () => {
  it('builds combinations from events, none for a lone modifier', () => {
    expect(comboFromEvent({ key: 'Control', ctrlKey: true })).toBeNull();
    expect(comboFromEvent({ key: 'Shift', shiftKey: true })).toBeNull();
    expect(comboFromEvent({})).toBeNull();
    expect(comboFromEvent({ key: 'K', ctrlKey: true, shiftKey: true })).toEqual({ key: 'k', ctrl: true, shift: true, alt: false, meta: false });
    expect(comboFromEvent({ key: ' ' })?.key).toBe('space');
    expect(comboFromEvent({ key: 'Esc' })?.key).toBe('escape');
  });

  it('matches equal keys and flags only; "+" ignores Shift; the any-key never matches', () => {
    const ev = (key: string, mods: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) =>
      comboFromEvent({ key, ...mods });
    expect(combosMatch(parseCombo('ctrl+k'), ev('K', { ctrlKey: true }))).toBe(true);
    expect(combosMatch(parseCombo('ctrl+k'), ev('k', { ctrlKey: true, shiftKey: true }))).toBe(false);
    expect(combosMatch(parseCombo('ctrl+k'), ev('k'))).toBe(false);
    expect(combosMatch(parseCombo('+'), ev('+', { shiftKey: true }))).toBe(true);
    expect(combosMatch(parseCombo('+'), ev('+'))).toBe(true);
    expect(combosMatch(parseCombo('+'), ev('+', { ctrlKey: true }))).toBe(false);
    expect(combosMatch(parseCombo('any'), ev('any'))).toBe(false);
    expect(combosMatch(null, ev('a'))).toBe(false);
  });

  it('releases push-to-talk on the same physical key whatever the modifiers, else by key name', () => {
    const held = { code: 'Space', key: 'space' };
    expect(releasesHeldKey(held, { code: 'Space', key: ' ', ctrlKey: false })).toBe(true);
    expect(releasesHeldKey({ code: 'Backquote', key: '`' }, { code: 'Backquote', key: '~', shiftKey: true })).toBe(true);
    expect(releasesHeldKey(held, { code: 'KeyA', key: 'a' })).toBe(false);
    expect(releasesHeldKey({ code: '', key: '`' }, { key: '`' })).toBe(true);
    expect(releasesHeldKey({ code: '', key: '`' }, { key: 'Control' })).toBe(false);
  });

  it('knows the soft-reload keys', () => {
    expect(isSoftReloadKey({ key: 'F5' })).toBe(true);
    expect(isSoftReloadKey({ key: 'r', ctrlKey: true })).toBe(true);
    expect(isSoftReloadKey({ key: 'R', metaKey: true, shiftKey: true })).toBe(true);
    expect(isSoftReloadKey({ key: 'r' })).toBe(false);
  });
});

describe('pills', () => {
  it.each([
    ['escape', 'ESC'], ['pageup', 'PAGE UP'], ['arrowleft', '←'], ['space', 'SPACE'], ['any', 'ANY KEY'],
    ['meta', 'CMD'], ['k', 'K'], ['`', '`'], ['f5', 'F5'], ['media_play-pause', 'Media_Play-Pause'], ['tab', 'Tab'],
  ])('%s shows %s', (key, label) => expect(keyLabel(key)).toBe(label));

  it('shows modifiers then the key, and UNASSIGNED for an empty slot', () => {
    expect(comboPills(parseCombo('ctrl+shift+alt+meta+arrowup'))).toEqual(['CTRL', 'SHIFT', 'ALT', 'CMD', '↑']);
    expect(comboPills(null)).toEqual(['UNASSIGNED']);
    expect(comboPills(parseCombo('any'))).toEqual(['ANY KEY']);
  });
});

describe('stored bindings', () => {
  it('read stored slots over the defaults, slot by slot', () => {
    const b = readBindings({
      bindings: {
        voice_toggle_mute: ['ctrl+shift+k'],
        nav_between_servers: ['', 'nonsense+x'], // unassigned, then unreadable: default kept
        msg_reply: ['shift++', 'extra'], // beyond the default count: ignored
        chat_search: 'ctrl+f', // not an array: defaults
        unknown_action: ['x'],
      },
    });
    expect(b.voice_toggle_mute).toEqual([{ key: 'k', ctrl: true, shift: true }]);
    expect(b.nav_between_servers).toEqual([null, { key: 'arrowdown', ctrl: true, alt: true }]);
    expect(b.msg_reply).toEqual([{ key: '+', shift: true }]);
    expect(b.chat_search).toEqual([{ key: 'f', ctrl: true }]);
    expect(b.unknown_action).toBeUndefined();
  });

  it.each([null, 'text', [], { bindings: null }, { bindings: [] }])('give the defaults for %j', (stored) => {
    expect(readBindings(stored)).toEqual(defaultBindings());
  });

  it('write every action with "" for unassigned slots', () => {
    const b = defaultBindings();
    b.nav_history = [null, b.nav_history[1]];
    const out = serializeBindings(b);
    expect(Object.keys(out.bindings)).toHaveLength(42);
    expect(out.bindings.nav_history).toEqual(['', 'alt+arrowright']);
    expect(out.bindings.msg_add_reaction).toEqual(['+']);
  });
});

describe('keybind store', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('stores a rebind, a cleared slot and a "+" binding, and a new store reads them back', () => {
    const s = createKeybindStore();
    s.getState().setBinding('voice_toggle_mute', 0, { key: 'k', ctrl: true, shift: true });
    s.getState().setBinding('chat_scroll_chat', 1, null);
    s.getState().setBinding('msg_pin', 0, { key: '+', ctrl: true });
    s.getState().setBinding('msg_pin', 3, { key: 'x' }); // no such slot
    const stored = JSON.parse(storage.getItem(KEY)!);
    expect(stored.bindings.voice_toggle_mute).toEqual(['ctrl+shift+k']);
    expect(stored.bindings.chat_scroll_chat).toEqual(['pageup', '']);
    expect(stored.bindings.msg_pin).toEqual(['ctrl++']);

    const again = createKeybindStore().getState().bindings;
    expect(again.chat_scroll_chat[1]).toBeNull();
    expect(again.msg_pin).toEqual([{ key: '+', ctrl: true }]);
    expect(combosMatch(again.msg_pin[0], comboFromEvent({ key: '+', ctrlKey: true, shiftKey: true }))).toBe(true);
  });

  it('resets one action or all of them', () => {
    const s = createKeybindStore();
    s.getState().setBinding('voice_toggle_mute', 0, null);
    s.getState().setBinding('voice_toggle_deafen', 0, null);
    s.getState().resetAction('voice_toggle_mute');
    expect(JSON.parse(storage.getItem(KEY)!).bindings.voice_toggle_mute).toEqual(['ctrl+shift+m']);
    expect(s.getState().bindings.voice_toggle_deafen).toEqual([null]);
    s.getState().resetAll();
    expect(s.getState().bindings).toEqual(defaultBindings());
  });
});

describe('choosing the action', () => {
  const quiet: KeySituation = {
    messageHovered: false,
    voiceActiveOrJoining: false,
    keybindsDialogOpen: false,
    otherDialogOpen: false,
    typing: false,
  };
  const decide = (text: string, s: Partial<KeySituation> = {}, bindings = defaultBindings()) =>
    decideKeyAction(matchingActions(bindings, parseCombo(text)!), { ...quiet, ...s });
  const id = (d: ReturnType<typeof decide>) => (d?.kind === 'action' ? d.match.id : d?.kind ?? null);

  it('Escape marks the channel read, or focuses the text area over a hovered message', () => {
    expect(id(decide('escape'))).toBe('chat_mark_channel_read');
    expect(id(decide('escape', { messageHovered: true }))).toBe('msg_focus_text_area');
    expect(id(decide('escape', { typing: true }))).toBeNull();
  });

  it('limits what runs in dialogs and while typing', () => {
    expect(id(decide('ctrl+k', { keybindsDialogOpen: true }))).toBeNull();
    expect(id(decide('ctrl+k', { otherDialogOpen: true }))).toBe('nav_open_keybinds');
    expect(id(decide('ctrl+p', { otherDialogOpen: true }))).toBe('chat_toggle_pins_popout');
    expect(id(decide('ctrl+shift+m', { otherDialogOpen: true }))).toBeNull();
    expect(id(decide('ctrl+f', { typing: true }))).toBe('chat_search');
    expect(id(decide('ctrl+shift+m', { typing: true }))).toBeNull();
  });

  it('push-to-talk wins only with a voice channel; otherwise a letter stays a letter', () => {
    const b = defaultBindings();
    b.voice_push_to_talk = [parseCombo('e')];
    expect(decide('e', { voiceActiveOrJoining: true, typing: true }, b)).toEqual({ kind: 'pushToTalk' });
    expect(id(decide('e', { typing: true }, b))).toBeNull();
    expect(id(decide('e', { messageHovered: true }, b))).toBe('msg_edit');
  });

  it('tells which slot matched, for the direction', () => {
    expect(decide('ctrl+alt+arrowdown')).toEqual({ kind: 'action', match: { id: 'nav_between_servers', slot: 1 } });
  });

  it('steps through a list with wrap-around', () => {
    const realms = ['a', 'b', 'c'];
    expect(stepWrap(realms, 'c', 1)).toBe('a');
    expect(stepWrap(realms, 'a', -1)).toBe('c');
    expect(stepWrap(realms, null, -1)).toBe('c');
    expect(stepWrap(realms, 'gone', 1)).toBe('a');
    expect(stepWrap([], 'a', 1)).toBeNull();
  });
});
