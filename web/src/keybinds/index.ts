export { comboPills } from './combo';
export { installGlobalKeyHandler } from './handler';
export { registerKeybindServices } from './services';
export { useKeybindStore } from './store';
export { KEYBINDS_DIALOG_ID } from './catalogue';
