import { KEYBIND_ACTIONS } from './catalogue';
import { slotsOf, type BindingMap } from './bindings';
import { combosMatch, type KeyCombo, type KeyEventLike } from './combo';

// Which keyboard action a key press asks for, given the situation around it.

export interface KeyMatch {
  id: string;
  /** the slot that matched: 0 for the first default (up, back), 1 for the second */
  slot: number;
}

/** Every action with a slot matching the combination, in catalogue order. */
export function matchingActions(bindings: BindingMap, combo: KeyCombo): KeyMatch[] {
  const found: KeyMatch[] = [];
  for (const action of KEYBIND_ACTIONS) {
    const slot = slotsOf(bindings, action.id).findIndex((c) => combosMatch(c, combo));
    if (slot >= 0) found.push({ id: action.id, slot });
  }
  return found;
}

/** F5, or R with Ctrl or Cmd. */
export const isSoftReloadKey = (e: KeyEventLike): boolean =>
  e.key === 'F5' || (!!(e.ctrlKey || e.metaKey) && (e.key ?? '').toLowerCase() === 'r');

export interface KeySituation {
  messageHovered: boolean;
  voiceActiveOrJoining: boolean;
  keybindsDialogOpen: boolean;
  otherDialogOpen: boolean;
  /** focus in a text field, text area, selection box or editable element */
  typing: boolean;
}

export type KeyDecision = { kind: 'pushToTalk' } | { kind: 'action'; match: KeyMatch } | null;

const WHILE_DIALOG = new Set(['chat_toggle_pins_popout', 'nav_open_keybinds']);
const WHILE_TYPING = new Set([
  'nav_open_keybinds',
  'chat_toggle_emoji_picker',
  'chat_toggle_sticker_picker',
  'chat_upload_file',
  'chat_search',
  'voice_push_to_talk',
]);

export function decideKeyAction(matches: KeyMatch[], s: KeySituation): KeyDecision {
  if (matches.length === 0) return null;
  if (s.voiceActiveOrJoining && matches.some((m) => m.id === 'voice_push_to_talk')) return { kind: 'pushToTalk' };
  const chosen = (s.messageHovered && matches.find((m) => m.id.startsWith('msg_'))) || matches[0];
  if (s.keybindsDialogOpen) return null;
  if (s.otherDialogOpen && !WHILE_DIALOG.has(chosen.id)) return null;
  if (s.typing && !WHILE_TYPING.has(chosen.id)) return null;
  return { kind: 'action', match: chosen };
}

/**
 * One step through a list with wrap-around: -1 up, +1 down. Without a current
 * entry, up gives the last and down the first; null for an empty list.
 */
export function stepWrap<T>(list: readonly T[], current: T | null | undefined, direction: -1 | 1): T | null {
  if (list.length === 0) return null;
  const i = current == null ? -1 : list.indexOf(current);
  if (i < 0) return direction < 0 ? list[list.length - 1] : list[0];
  return list[(i + direction + list.length) % list.length];
}
