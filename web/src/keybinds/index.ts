export { KEYBIND_ACTIONS, KEYBIND_CATEGORIES, type KeybindAction, type KeybindCategoryId } from './catalogue';
export { comboFromEvent, comboPills, comboToText, combosMatch, parseCombo, type KeyCombo } from './combo';
export { KEYBIND_EVENTS } from './events';
export { installGlobalKeyHandler } from './handler';
export { registerKeybindServices, type ChannelRef, type KeybindServices } from './services';
export { useKeybindStore } from './store';
export { KeybindsDialog, KEYBINDS_DIALOG_ID } from './KeybindsDialog';
