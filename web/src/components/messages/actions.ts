import type { ChannelRights } from '../../permissions/rights';

// What can be done with a message: the fixed action table (hover bar and
// context menu), the rights of a realm message, and the keyboard actions.

export type MessageActionId = 'react' | 'reply' | 'forward' | 'pin' | 'thread' | 'edit' | 'copy' | 'speak' | 'mark_unread' | 'delete';

export interface MessageCapabilities {
  canEdit: boolean;
  canDelete: boolean;
  canPin: boolean;
  canThread: boolean;
  canReact: boolean;
  canReply: boolean;
  canForward: boolean;
  canSpeak: boolean;
  canCopy: boolean;
  canMarkUnread: boolean;
}

export interface MessageAction {
  id: MessageActionId;
  label: string;
  capability: keyof MessageCapabilities;
  hoverBar: boolean;
  contextMenu: boolean;
  danger?: boolean;
}

/** In this order. */
export const MESSAGE_ACTIONS: readonly MessageAction[] = [
  { id: 'react', label: 'Add Reaction', capability: 'canReact', hoverBar: true, contextMenu: false },
  { id: 'reply', label: 'Reply', capability: 'canReply', hoverBar: true, contextMenu: true },
  { id: 'forward', label: 'Forward', capability: 'canForward', hoverBar: true, contextMenu: true },
  { id: 'pin', label: 'Pin', capability: 'canPin', hoverBar: true, contextMenu: true },
  { id: 'thread', label: 'Thread', capability: 'canThread', hoverBar: true, contextMenu: true },
  { id: 'edit', label: 'Edit', capability: 'canEdit', hoverBar: true, contextMenu: true },
  { id: 'copy', label: 'Copy Text', capability: 'canCopy', hoverBar: false, contextMenu: true },
  { id: 'speak', label: 'Speak', capability: 'canSpeak', hoverBar: false, contextMenu: true },
  { id: 'mark_unread', label: 'Mark Unread', capability: 'canMarkUnread', hoverBar: false, contextMenu: true },
  { id: 'delete', label: 'Delete', capability: 'canDelete', hoverBar: true, contextMenu: true, danger: true },
];

export type ActionHandlers = Partial<Record<MessageActionId, () => void>>;

/** Capabilities as rows pass them: a missing one is not given. */
export type RowCapabilities = Partial<MessageCapabilities>;

const offered = (where: 'hoverBar' | 'contextMenu', caps: RowCapabilities, handlers: ActionHandlers): MessageAction[] =>
  MESSAGE_ACTIONS.filter((a) => a[where] && caps[a.capability] === true && typeof handlers[a.id] === 'function');

/** The hover bar's actions: marked for it, allowed, and with a handler. */
export const hoverBarActions = (caps: RowCapabilities, handlers: ActionHandlers): MessageAction[] => offered('hoverBar', caps, handlers);
/** The context menu's actions: marked for it, allowed, and with a handler. */
export const contextMenuActions = (caps: RowCapabilities, handlers: ActionHandlers): MessageAction[] => offered('contextMenu', caps, handlers);

/** Titles of the realm item's hover buttons. */
export function hoverTitle(id: MessageActionId, pinned: boolean): string {
  switch (id) {
    case 'react':
      return 'Add reaction';
    case 'pin':
      return pinned ? 'Unpin' : 'Pin';
    case 'thread':
      return 'Start Thread';
    default:
      return MESSAGE_ACTIONS.find((a) => a.id === id)?.label ?? id;
  }
}

/** The channel rights a realm message needs (from the permission module's `channelRights`). */
export type MessageChannelRights = Pick<ChannelRights, 'privileged' | 'canManageMessages' | 'canPin' | 'canCreateThreads' | 'canReact'>;

export interface RealmRightsInput {
  /** the message is the user's own */
  own: boolean;
  /** the channel is a media channel */
  mediaChannel: boolean;
  /** the message is "sending" or "failed" */
  pending: boolean;
  rights: MessageChannelRights;
}

/**
 * The capabilities of a realm message: edit own text outside media channels;
 * delete own, or with privilege or MANAGE_MESSAGES; pin, thread and react by
 * the channel's rights; reply and forward always; nothing while pending.
 * Copy, speak and mark unread are not offered for realm messages.
 */
export function realmMessageCapabilities(i: RealmRightsInput): MessageCapabilities {
  const open = !i.pending;
  return {
    canEdit: open && i.own && !i.mediaChannel,
    canDelete: open && (i.own || i.rights.privileged || i.rights.canManageMessages),
    canPin: open && i.rights.canPin,
    canThread: open && i.rights.canCreateThreads,
    canReact: open && i.rights.canReact,
    canReply: open,
    canForward: open,
    canSpeak: false,
    canCopy: false,
    canMarkUnread: false,
  };
}

/** Keyboard actions ("vantoria:keybind:message") and the action each stands for. */
export const KEYBIND_MESSAGE_ACTIONS: Readonly<Record<string, MessageActionId>> = {
  msg_edit: 'edit',
  msg_delete: 'delete',
  msg_pin: 'pin',
  msg_add_reaction: 'react',
  msg_reply: 'reply',
  msg_forward: 'forward',
  msg_copy_text: 'copy',
  msg_mark_unread: 'mark_unread',
  msg_speak: 'speak',
};

/** The action a keyboard action runs on the row under the pointer, or null. */
export function keybindAction(action: unknown, caps: RowCapabilities, handlers: ActionHandlers, editing: boolean): MessageActionId | null {
  if (editing || typeof action !== 'string') return null;
  const id = KEYBIND_MESSAGE_ACTIONS[action];
  if (!id) return null;
  const entry = MESSAGE_ACTIONS.find((a) => a.id === id)!;
  return caps[entry.capability] === true && typeof handlers[id] === 'function' ? id : null;
}
