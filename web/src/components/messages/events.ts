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

/**
 * The thread a row event's message belongs to (null: the channel's main list), so that only the view holding
 * that message answers it: {message} with its `thread_id`, or {threadId} beside a {messageId}.
 */
export function eventThreadId(detail: unknown): string | null {
  if (typeof detail !== 'object' || detail === null) return null;
  const d = detail as { message?: { thread_id?: unknown }; threadId?: unknown };
  const raw = d.message && typeof d.message === 'object' ? d.message.thread_id : d.threadId;
  return typeof raw === 'string' || typeof raw === 'number' ? String(raw) : null;
}
