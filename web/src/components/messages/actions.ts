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

export interface RealmRightsInput {
  /** the message is the user's own */
  own: boolean;
  /** the user's role on the realm ("owner", "admin", ...) */
  role: string | null | undefined;
  /** the user owns the realm */
  isRealmOwner: boolean;
  /** the user is viewing the realm as a role */
  viewingAsRole: boolean;
  /** the channel is a media channel */
  mediaChannel: boolean;
  /** the message is "sending" or "failed" */
  pending: boolean;
  /** the channel rights, tested with the user's (or the viewed role's) permissions */
  manageMessages: boolean;
  pinMessages: boolean;
  createPublicThreads: boolean;
  addReactions: boolean;
}

/** Admin or owner role, or the realm's owner, while not viewing as a role. */
export const isPrivilegedOnRealm = (i: Pick<RealmRightsInput, 'role' | 'isRealmOwner' | 'viewingAsRole'>): boolean =>
  !i.viewingAsRole && (i.role === 'admin' || i.role === 'owner' || i.isRealmOwner);

/** The capabilities of a realm message. */
export function realmMessageCapabilities(i: RealmRightsInput): MessageCapabilities {
  const privileged = isPrivilegedOnRealm(i);
  const open = !i.pending;
  return {
    canEdit: open && i.own && !i.mediaChannel,
    canDelete: open && (i.own || privileged || i.manageMessages),
    canPin: open && (privileged || i.pinMessages),
    canThread: open && (privileged || i.createPublicThreads),
    canReact: open && (privileged || i.addReactions),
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
