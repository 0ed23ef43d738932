import { create } from 'zustand';
import { readJson, writeJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { KEYBIND_ACTION_BY_ID } from './catalogue';
import type { KeyCombo } from './combo';
import { defaultBindings, defaultSlots, readBindings, serializeBindings, type BindingMap } from './bindings';

export interface KeybindState {
  bindings: BindingMap;
  /** Writes one slot (null: unassigned) and stores the whole map. */
  setBinding: (actionId: string, slot: number, combo: KeyCombo | null) => void;
  resetAction: (actionId: string) => void;
  resetAll: () => void;
}

const store = (bindings: BindingMap): void => void writeJson(STORAGE_KEYS.keybinds, serializeBindings(bindings));

export function createKeybindStore() {
  return create<KeybindState>()((set, get) => ({
    bindings: readBindings(readJson(STORAGE_KEYS.keybinds)),
    setBinding: (actionId, slot, combo) => {
      const action = KEYBIND_ACTION_BY_ID.get(actionId);
      if (!action || slot < 0 || slot >= action.defaults.length) return;
      const slots = [...(get().bindings[actionId] ?? defaultSlots(actionId))];
      slots[slot] = combo ? { ...combo } : null;
      const bindings = { ...get().bindings, [actionId]: slots };
      set({ bindings });
      store(bindings);
    },
    resetAction: (actionId) => {
      if (!KEYBIND_ACTION_BY_ID.has(actionId)) return;
      const bindings = { ...get().bindings, [actionId]: defaultSlots(actionId) };
      set({ bindings });
      store(bindings);
    },
    resetAll: () => {
      const bindings = defaultBindings();
      set({ bindings });
      store(bindings);
    },
  }));
}

export const useKeybindStore = createKeybindStore();
