import { memo, useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { KEYBIND_EVENTS } from '../../keybinds/events';
import {
  MESSAGE_ACTIONS,
  MessageActionBar,
  MessageEditBox,
  MessageMenuItems,
  keybindAction,
  roleNameStyle,
  useRowTouch,
  type ActionHandlers,
  type EditVariant,
  type MessageActionId,
  type RowCapabilities,
} from '../messages';
import { insideWindowAt } from '../ui';
import { RowAvatar } from './RowAvatar';

// The shared message row: one adapter record in, one row out. Realm channels
// fill it here; direct chats fill the same slots later.

export type MessageRowCapabilities = RowCapabilities;

export interface MessageRowAdapter {
  messageId: string;
  authorName: string;
  authorAvatarUrl?: string | null;
  authorAvatarAlt?: string;
  authorNameColor?: string | null;
  /** the role's icon, beside the name */
  authorRoleIcon?: ReactNode;
  /** "solid", "gradient", "glow" or "rgb_flow", with the JSON list of its colours */
  authorRoleStyleType?: string | null;
  authorRoleStyleColors?: string | null;
  /** before the name (the owner crown) */
  authorPrefix?: ReactNode;
  authorBadge?: ReactNode;
  /** a click on the author's name (the profile viewer) */
  onAuthorClick?: () => void;
  timestampLabel?: string;
  deliveryIndicator?: ReactNode;
  pinnedIndicator?: ReactNode;
  contextBlock?: ReactNode;
  bodyContent?: ReactNode;
  attachmentContent?: ReactNode;
  reactionContent?: ReactNode;
  /** under the row: "Scheduled for …", the failed-send actions */
  footer?: ReactNode;
  isGrouped?: boolean;
  showAvatar?: boolean;
  avatarSize?: number;
  highlightClassName?: string;
  entranceClassName?: string;
  capabilities?: MessageRowCapabilities;
  actionHandlers?: ActionHandlers;
  /** the hover bar shows the pin action as "Unpin" */
  isPinned?: boolean;
  contextMenuLabelOverrides?: Partial<Record<MessageActionId, string>>;
  isEditing?: boolean;
  editContent?: string;
  editInputRef?: RefObject<HTMLTextAreaElement | null>;
  onEditChange?: (value: string) => void;
  onEditSave?: () => void;
  onEditCancel?: () => void;
  editVariant?: EditVariant;
}

export const CLOSE_CONTEXT_MENUS = 'closeContextMenus';
const HOVER_MARK = 'data-message-shortcut-hovered';

// Keyboard actions reach only the row under the pointer: one listener for all
// rows, reading whichever row the pointer entered last.
interface PointedRow {
  caps: RowCapabilities;
  handlers: ActionHandlers;
  editing: boolean;
}
let pointed: { current: PointedRow } | null = null;
let keybindListening = false;

function listenForKeybinds(): void {
  if (keybindListening || typeof window === 'undefined') return;
  keybindListening = true;
  window.addEventListener(KEYBIND_EVENTS.message, (event) => {
    const row = pointed?.current;
    if (!row) return;
    const action = (event as CustomEvent<{ action?: unknown } | undefined>).detail?.action;
    const id = keybindAction(action, row.caps, row.handlers, row.editing);
    if (id) row.handlers[id]?.();
  });
}

const NO_CAPS: RowCapabilities = {};
const NO_HANDLERS: ActionHandlers = {};

export const MessageRow = memo(function MessageRow(row: MessageRowAdapter) {
  const size = row.avatarSize ?? 40;
  const showAvatar = row.showAvatar ?? !row.isGrouped;
  const caps = row.capabilities ?? NO_CAPS;
  const handlers = row.actionHandlers ?? NO_HANDLERS;
  const editing = row.isEditing === true;
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const self = useRef<PointedRow>({ caps, handlers, editing });
  self.current = { caps, handlers, editing };
  const rowRef = useRef<HTMLDivElement>(null);
  // The action bar exists only while the row is pointed at (or shown by a tap):
  // thousands of hidden bars would cost their buttons' memory for nothing.
  const [hovered, setHovered] = useState(false);

  useEffect(() => {
    listenForKeybinds();
    return () => {
      if (pointed === self) pointed = null;
    };
  }, []);

  // The menu closes on any click, Escape, or another menu opening.
  useEffect(() => {
    if (!menuAt) return;
    const close = () => setMenuAt(null);
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('click', close);
    window.addEventListener('keydown', onKey);
    window.addEventListener(CLOSE_CONTEXT_MENUS, close);
    return () => {
      window.removeEventListener('click', close);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener(CLOSE_CONTEXT_MENUS, close);
    };
  }, [menuAt]);

  const hasMenu = !editing && MESSAGE_ACTIONS.some((a) => a.contextMenu && caps[a.capability] === true && typeof handlers[a.id] === 'function');
  const openMenu = (at: { x: number; y: number }) => {
    window.dispatchEvent(new CustomEvent(CLOSE_CONTEXT_MENUS));
    setMenuAt(at);
  };
  const touch = useRowTouch({ row: rowRef, hasMenu, openMenu });
  const nameStyle = roleNameStyle(row.authorNameColor, row.authorRoleStyleType, row.authorRoleStyleColors);

  return (
    <div
      ref={rowRef}
      id={`msg-${row.messageId}`}
      data-testid="message-row"
      data-message-id={row.messageId}
      className={`group relative flex gap-3 px-4 ${row.isGrouped ? 'py-0.5' : 'mt-3 pt-1 pb-0.5'} hover:bg-bg-hover/40 ${row.highlightClassName ?? ''} ${row.entranceClassName ?? ''}`}
      onMouseEnter={(event) => {
        pointed = self;
        setHovered(true);
        // the key handler acts on message keys only while a row is marked as under the pointer
        event.currentTarget.setAttribute(HOVER_MARK, '1');
      }}
      onMouseLeave={(event) => {
        if (pointed === self) pointed = null;
        setHovered(false);
        event.currentTarget.removeAttribute(HOVER_MARK);
      }}
      onContextMenu={
        hasMenu
          ? (event) => {
              event.preventDefault();
              // under a finger the long press opens the menu, above it
              const byTouch = touch.pressing() || (event.nativeEvent as Partial<PointerEvent>).pointerType === 'touch';
              if (!byTouch) openMenu({ x: event.clientX, y: event.clientY });
            }
          : undefined
      }
      {...touch.touchHandlers}
    >
      {showAvatar && (
        <div className="shrink-0" style={{ width: size }}>
          <RowAvatar url={row.authorAvatarUrl ?? null} alt={row.authorAvatarAlt ?? row.authorName} name={row.authorName} size={size} />
        </div>
      )}
      {/* without the avatar, the text keeps its place under the one above (the avatar's width and the gap) */}
      <div className="min-w-0 flex-1" style={showAvatar ? undefined : { marginLeft: `calc(${size}px + 0.75rem)` }}>
        {!row.isGrouped && (
          <div className="flex min-w-0 items-baseline gap-2 [&>*]:shrink-0">
            {row.authorPrefix}
            {/* a long name is cut with an ellipsis; the badges and the time stay in view */}
            {row.onAuthorClick ? (
              <button type="button" onClick={row.onAuthorClick} title={row.authorName} className={`min-w-0 shrink! truncate text-left font-semibold hover:underline ${nameStyle.className ?? ''}`} style={nameStyle.style} data-testid="message-author">
                {row.authorName}
              </button>
            ) : (
              <span title={row.authorName} className={`min-w-0 shrink! truncate font-semibold ${nameStyle.className ?? ''}`} style={nameStyle.style} data-testid="message-author">
                {row.authorName}
              </span>
            )}
            {row.authorRoleIcon}
            {row.authorBadge}
            {row.timestampLabel && <span className="whitespace-nowrap text-xs text-text-hint">{row.timestampLabel}</span>}
            {row.deliveryIndicator}
            {row.pinnedIndicator}
          </div>
        )}
        {row.isGrouped && (row.deliveryIndicator || row.pinnedIndicator) && (
          <span className="float-right">
            {row.deliveryIndicator}
            {row.pinnedIndicator}
          </span>
        )}
        {row.contextBlock}
        {editing ? (
          <MessageEditBox
            value={row.editContent ?? ''}
            onChange={row.onEditChange ?? (() => {})}
            onSave={row.onEditSave ?? (() => {})}
            onCancel={row.onEditCancel ?? (() => {})}
            inputRef={row.editInputRef}
            variant={row.editVariant}
          />
        ) : (
          row.bodyContent
        )}
        {row.attachmentContent}
        {row.reactionContent}
        {row.footer}
      </div>
      {!editing && (hovered || touch.barShown) && (
        <div className="absolute -top-3 right-4 z-10">
          <MessageActionBar capabilities={caps} handlers={handlers} pinned={row.isPinned} />
        </div>
      )}
      {menuAt && (
        <div
          role="menu"
          className="fixed z-50 min-w-[10rem] rounded-md border border-border bg-bg-elevated p-1 shadow-lg"
          ref={insideWindowAt(menuAt.x, menuAt.y)} style={{ left: menuAt.x, top: menuAt.y }}
          data-testid="message-context-menu"
          onClick={(e) => e.stopPropagation()}
        >
          <MessageMenuItems capabilities={caps} handlers={handlers} labels={row.contextMenuLabelOverrides} onDone={() => setMenuAt(null)} />
        </div>
      )}
    </div>
  );
});
