// Window events between the message rows (and the touch drawer), the message
// list and the composer.
export const MESSAGE_EVENTS = {
  /** {messageId}: open the edit box of that message */
  edit: 'message:edit',
  /** {message}: set or toggle the composer's reply target */
  reply: 'message:reply',
  /** {message}: set or toggle the composer's forward target */
  forward: 'message:forward',
  /** {messageId}: open the expression picker for a reaction */
  reactPicker: 'message:react-picker',
} as const;
