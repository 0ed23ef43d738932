import { memo } from 'react';
import { formatMessageTime } from '../../lib/time';
import { safeUrl } from '../../lib/safeUrl';
import { useMessageStore } from '../../stores/messageStore';
import type { RealmMessage } from '../../stores/messageTypes';
import type { TimeFormat } from '../../stores/settingsStore';
import { Spinner } from '../ui';
import { MessageRow } from './MessageRow';

// A realm message in the shared row. The text is shown as written (plain
// text, never parsed as HTML); markup, actions and attachments come with the
// full message items.

export interface RealmMessageItemProps {
  message: RealmMessage;
  showHeader: boolean;
  realmBase: string | null;
  /** the user's clock setting, handed down by the list (one subscription for all rows) */
  timeFormat: TimeFormat;
  isHighlighted?: boolean;
  isScheduled?: boolean;
}

export const RealmMessageItem = memo(function RealmMessageItem({ message, showHeader, realmBase, timeFormat, isHighlighted = false, isScheduled = false }: RealmMessageItemProps) {
  const failed = message.status === 'failed';
  const sending = message.status === 'sending';
  const nonce = message.client_nonce ?? message.id;

  if (message.message_type === 'system') {
    return (
      <div id={`msg-${message.id}`} data-testid="message-row" data-message-id={message.id} className="my-2 flex items-center gap-2 px-4 text-xs text-text-muted">
        <span className="h-px flex-1 bg-border" />
        <span>🛠 {message.content || 'System message'}</span>
        <span className="h-px flex-1 bg-border" />
      </div>
    );
  }

  const footer = isScheduled ? (
    <p className="text-xs text-text-muted">Scheduled for {formatMessageTime(message.scheduled_at ?? message.created_at, timeFormat)}</p>
  ) : failed ? (
    <p className="flex items-center gap-2 text-xs text-danger" data-testid="send-failed">
      Couldn't send.
      <button type="button" className="underline" onClick={() => useMessageStore.getState().retryMessage(nonce)}>
        Retry
      </button>
      <button type="button" className="underline" onClick={() => useMessageStore.getState().dismissFailedMessage(nonce)}>
        Delete
      </button>
    </p>
  ) : undefined;

  return (
    <MessageRow
      messageId={message.id}
      authorName={message.display_name || message.username}
      authorAvatarUrl={safeUrl(message.avatar, realmBase)}
      timestampLabel={formatMessageTime(message.created_at, timeFormat)}
      authorBadge={message.is_owner === 1 ? <span title="Owner">♛</span> : message.is_bot ? <span className="rounded bg-accent px-1 text-[10px] text-white">BOT</span> : undefined}
      deliveryIndicator={
        sending ? (
          <span title="Sending" data-testid="sending-indicator">
            <Spinner size="sm" />
          </span>
        ) : failed ? (
          <span title="Failed to send" className="text-danger">
            !
          </span>
        ) : undefined
      }
      isGrouped={!showHeader}
      bodyContent={
        <div className={`whitespace-pre-wrap break-words ${failed ? 'opacity-60' : ''}`} data-testid="message-content">
          {message.content}
          {message.edited === 1 && <span className="ml-1 text-xs text-text-muted">(edited)</span>}
        </div>
      }
      footer={footer}
      highlightClassName={isHighlighted ? 'bg-accent/10' : isScheduled ? 'bg-bg-hover/30' : ''}
      entranceClassName={sending ? 'opacity-80' : ''}
    />
  );
});
