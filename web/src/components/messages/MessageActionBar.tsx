import { Copy, EyeOff, Forward, MessagesSquare, Pencil, Pin, PinOff, Reply, SmilePlus, Trash2, Volume2, type LucideIcon } from 'lucide-react';
import { contextMenuActions, hoverBarActions, hoverTitle, type ActionHandlers, type MessageActionId, type RowCapabilities } from './actions';

// The hover bar (top right of a row) and the entries of a row's context menu,
// both drawn from the action table by the row's capabilities and handlers.

const ICONS: Record<MessageActionId, LucideIcon> = {
  react: SmilePlus,
  reply: Reply,
  forward: Forward,
  pin: Pin,
  thread: MessagesSquare,
  edit: Pencil,
  copy: Copy,
  speak: Volume2,
  mark_unread: EyeOff,
  delete: Trash2,
};

export interface MessageActionBarProps {
  capabilities: RowCapabilities;
  handlers: ActionHandlers;
  pinned?: boolean;
  /** the label a row shows in place of the table's (per action id) */
  titles?: Partial<Record<MessageActionId, string>>;
}

export function MessageActionBar({ capabilities, handlers, pinned = false, titles = {} }: MessageActionBarProps) {
  const actions = hoverBarActions(capabilities, handlers);
  if (actions.length === 0) return null;
  return (
    <div role="toolbar" aria-label="Message actions" className="flex items-center gap-0.5 rounded-md border border-border bg-bg-elevated p-0.5 shadow" data-testid="message-action-bar">
      {actions.map((a) => {
        const Icon = a.id === 'pin' && pinned ? PinOff : ICONS[a.id];
        const title = titles[a.id] ?? hoverTitle(a.id, pinned);
        return (
          <button
            key={a.id}
            type="button"
            title={title}
            aria-label={title}
            className={`rounded p-1 hover:bg-bg-hover ${a.danger ? 'text-danger' : 'text-text-secondary hover:text-text-primary'}`}
            onClick={(event) => {
              event.stopPropagation();
              handlers[a.id]?.();
            }}
          >
            <Icon size={16} aria-hidden />
          </button>
        );
      })}
    </div>
  );
}

export interface MessageMenuItemsProps {
  capabilities: RowCapabilities;
  handlers: ActionHandlers;
  labels?: Partial<Record<MessageActionId, string>>;
  /** closes the menu after an entry ran */
  onDone: () => void;
}

/** The context menu's entries, in the table's order (delete in the danger colour). */
export function MessageMenuItems({ capabilities, handlers, labels = {}, onDone }: MessageMenuItemsProps) {
  return (
    <>
      {contextMenuActions(capabilities, handlers).map((a) => (
        <button
          key={a.id}
          type="button"
          role="menuitem"
          className={`block w-full rounded px-3 py-1.5 text-left text-sm hover:bg-bg-hover ${a.danger ? 'text-danger' : 'text-text-primary'}`}
          onClick={() => {
            handlers[a.id]?.();
            onDone();
          }}
        >
          {labels[a.id] ?? a.label}
        </button>
      ))}
    </>
  );
}
