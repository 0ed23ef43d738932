// Window events through which the key handler reaches the views that own an action.

export const KEYBIND_EVENTS = {
  softReload: 'vantoria:soft-reload',
  message: 'vantoria:keybind:message',
  messageInput: 'vantoria:keybind:message-input',
  chatSearch: 'vantoria:keybind:chat-search',
} as const;

export function dispatchWindowEvent(name: string, detail?: unknown): void {
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));
}
