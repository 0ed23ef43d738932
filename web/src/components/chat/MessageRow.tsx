import { memo, type ReactNode } from 'react';

// The shared message row: one adapter record in, one row out. Realm channels
// fill it here; direct chats and the full message items fill more of its
// slots (actions, edit box, reactions) as they arrive.

export interface MessageRowCapabilities {
  canEdit?: boolean;
  canDelete?: boolean;
  canPin?: boolean;
  canThread?: boolean;
  canReact?: boolean;
  canReply?: boolean;
  canForward?: boolean;
  canSpeak?: boolean;
  canCopy?: boolean;
  canMarkUnread?: boolean;
}

export interface MessageRowAdapter {
  messageId: string;
  authorName: string;
  authorAvatarUrl?: string | null;
  authorAvatarAlt?: string;
  authorNameColor?: string | null;
  authorBadge?: ReactNode;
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
}

export const MessageRow = memo(function MessageRow(row: MessageRowAdapter) {
  const size = row.avatarSize ?? 40;
  const showAvatar = row.showAvatar ?? !row.isGrouped;
  return (
    <div
      id={`msg-${row.messageId}`}
      data-testid="message-row"
      data-message-id={row.messageId}
      className={`group relative flex gap-3 px-4 ${row.isGrouped ? 'py-0.5' : 'mt-3 pt-1 pb-0.5'} hover:bg-bg-hover/40 ${row.highlightClassName ?? ''} ${row.entranceClassName ?? ''}`}
    >
      <div className="shrink-0" style={{ width: size }}>
        {showAvatar &&
          (row.authorAvatarUrl ? (
            <img src={row.authorAvatarUrl} alt={row.authorAvatarAlt ?? row.authorName} width={size} height={size} loading="lazy" className="rounded-full" />
          ) : (
            <div aria-hidden className="flex items-center justify-center rounded-full bg-accent font-semibold text-white" style={{ width: size, height: size }}>
              {row.authorName.slice(0, 1).toUpperCase()}
            </div>
          ))}
      </div>
      <div className="min-w-0 flex-1">
        {!row.isGrouped && (
          <div className="flex items-baseline gap-2">
            <span className="font-semibold" style={row.authorNameColor ? { color: row.authorNameColor } : undefined} data-testid="message-author">
              {row.authorName}
            </span>
            {row.authorBadge}
            {row.timestampLabel && <span className="text-xs text-text-muted">{row.timestampLabel}</span>}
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
        {row.bodyContent}
        {row.attachmentContent}
        {row.reactionContent}
        {row.footer}
      </div>
    </div>
  );
});
