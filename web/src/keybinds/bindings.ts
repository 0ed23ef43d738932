import * as v from 'valibot';
import { readStored } from '../lib/schema';
import { KEYBIND_ACTIONS, KEYBIND_ACTION_BY_ID } from './catalogue';
import { comboToText, parseCombo, type KeyCombo } from './combo';

// The user's bindings: every action's slots (a combination, or null for an
// unassigned slot), read from and written to local storage as
// {"bindings": {action id: [slot text, ...]}} with "" for an unassigned slot.

export type Slots = (KeyCombo | null)[];
export type BindingMap = Record<string, Slots>;

export function defaultSlots(actionId: string): Slots {
  return (KEYBIND_ACTION_BY_ID.get(actionId)?.defaults ?? []).map((t) => parseCombo(t));
}

export function defaultBindings(): BindingMap {
  return Object.fromEntries(KEYBIND_ACTIONS.map((a) => [a.id, defaultSlots(a.id)]));
}

const StoredBindings = v.object({ bindings: v.record(v.string(), v.unknown()) });

/**
 * The bindings held in a stored value: the defaults, with each slot of an
 * action whose stored entry is an array taking the stored text at its index
 * ("" unassigned; a missing or unreadable text keeps that slot's default).
 * Entries beyond the default count are ignored; anything unreadable gives the defaults.
 */
export function readBindings(stored: unknown): BindingMap {
  const result = defaultBindings();
  const saved = readStored(v.nullable(StoredBindings), stored, null)?.bindings;
  if (!saved) return result;
  for (const action of KEYBIND_ACTIONS) {
    const entry = saved[action.id];
    if (!Array.isArray(entry)) continue;
    result[action.id] = result[action.id].map((fallback, i) => {
      const text = entry[i];
      if (text === '') return null;
      return parseCombo(text) ?? fallback;
    });
  }
  return result;
}

/** The stored form of the bindings. */
export function serializeBindings(bindings: BindingMap): { bindings: Record<string, string[]> } {
  const out: Record<string, string[]> = {};
  for (const action of KEYBIND_ACTIONS) {
    const slots = bindings[action.id] ?? defaultSlots(action.id);
    out[action.id] = slots.map((c) => (c ? comboToText(c) : ''));
  }
  return { bindings: out };
}

/** The action's slots, or its defaults when it has none. */
export const slotsOf = (bindings: BindingMap, actionId: string): Slots => bindings[actionId] ?? defaultSlots(actionId);
