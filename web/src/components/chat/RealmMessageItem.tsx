import { BadgeCheck } from 'lucide-react';
import { memo, useCallback, useMemo, useState } from 'react';
import { formatMessageTime } from '../../lib/time';
import { safeUrl } from '../../lib/safeUrl';
import { parseMessage } from '../../markup';
import { useMessageStore } from '../../messages/realm';
import type { RealmMessage } from '../../messages/model';
import type { TimeFormat } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import {
  MessageAttachments,
  MESSAGE_EVENTS,
  MessageContextBlock,
  MessageText,
  ReactionChips,
  SystemMessageRow,
  attachmentsOf,
  authorDisplayName,
  contextLines,
  jumpToMessage,
  mentionsUser,
  realmMessageCapabilities,
  roleIconSource,
  roleNameStyle,
  rowHighlightClass,
  useNickname,
  type MentionNames,
  type ActionHandlers,
  type MessageChannelRights,
} from '../messages';
import { layoutServices } from '../layout';
import { useLiveRoleStyle } from '../members';
import { Spinner } from '../ui';
import { MessageRow } from './MessageRow';
import { openProfile } from '../people';

// A realm message in the shared row: the text as markup (React nodes only),
// its attachments behind their covers, reactions, the action bar and menu by
// the channel's rights, and the inline edit box.

export interface RealmMessageItemProps {
  message: RealmMessage;
  showHeader: boolean;
  realmBase: string | null;
  /** the user's clock setting, handed down by the list (one subscription for all rows) */
  timeFormat: TimeFormat;
  isHighlighted?: boolean;
  isScheduled?: boolean;
  /** the channel's rights; without them the row offers no actions */
  rights?: MessageChannelRights | null;
  /** the user's id in this realm */
  ownId?: string | null;
  mediaChannel?: boolean;
  isPinned?: boolean;
  isEditing?: boolean;
  /** who the user is for mentions: a message that names them is highlighted */
  mention?: MentionNames | null;
  /** opens (id) or closes (null) the edit box; the list keeps one open at a time */
  onEditingChange?: (messageId: string | null) => void;
}

const noop = () => {};

export const RealmMessageItem = memo(function RealmMessageItem({
  message,
  showHeader,
  realmBase,
  timeFormat,
  isHighlighted = false,
  isScheduled = false,
  rights = null,
  ownId = null,
  mediaChannel = false,
  isPinned = false,
  isEditing = false,
  mention = null,
  onEditingChange = noop,
}: RealmMessageItemProps) {
  const failed = message.status === 'failed';
  const sending = message.status === 'sending';
  const nonce = message.client_nonce ?? message.id;
  const own = ownId !== null && String(message.user_id) === ownId;
  const [draft, setDraft] = useState(message.content);
  const [pinError, setPinError] = useState<string | null>(null);
  const nickname = useNickname(message.user_id);
  // an author online now shows the role style the presence list gives
  const live = useLiveRoleStyle(message.user_id);

  const caps = useMemo(
    () => (rights && !isScheduled ? realmMessageCapabilities({ own, mediaChannel, pending: sending || failed, rights }) : null),
    [rights, own, mediaChannel, sending, failed, isScheduled],
  );

  const handlers = useMemo<ActionHandlers>(() => {
    const h: ActionHandlers = {
      react: () => window.dispatchEvent(new CustomEvent(MESSAGE_EVENTS.reactPicker, { detail: { messageId: message.id, threadId: message.thread_id ?? null } })),
      reply: () => window.dispatchEvent(new CustomEvent(MESSAGE_EVENTS.reply, { detail: { message } })),
      forward: () => window.dispatchEvent(new CustomEvent(MESSAGE_EVENTS.forward, { detail: { message } })),
      edit: () => {
        setDraft(message.content);
        onEditingChange(message.id);
      },
      delete: () => useUIStore.getState().openModal('deleteMessage', message),
      pin: () => {
        const store = useMessageStore.getState();
        setPinError(null);
        const run = isPinned ? store.unpinMessage(message.channel_id, message.id) : store.pinMessage(message.channel_id, message.id);
        run.catch(() => setPinError(isPinned ? 'Failed to unpin' : 'Failed to pin'));
      },
      thread: () => layoutServices().startThread(message.id, `Thread: ${message.username}`),
    };
    return h;
  }, [message, isPinned, onEditingChange]);

  const saveEdit = useCallback(() => {
    const text = draft.trim();
    if (text !== '' && text !== message.content.trim()) useMessageStore.getState().requestEdit(message.id, text);
    onEditingChange(null);
  }, [draft, message, onEditingChange]);
  const cancelEdit = useCallback(() => onEditingChange(null), [onEditingChange]);
  const toggleReaction = useCallback((emoji: string) => useMessageStore.getState().toggleReaction(message.id, emoji), [message.id]);

  const attachments = useMemo(() => attachmentsOf(message), [message]);
  const allowLinks = message.embeds_enabled === 1;
  const parsed = parseMessage(message.content ?? '', { allowLinks, attachmentCount: attachments.length });
  const placed = parsed.kind === 'markup' ? parsed.placed : undefined;
  const context = useMemo(() => contextLines(message, timeFormat), [message, timeFormat]);
  const mentioned = useMemo(() => mentionsUser(message.content, mention), [message.content, mention]);

  if (message.message_type === 'system') {
    const target = typeof message.attachment_url === 'string' && message.attachment_url !== '' ? message.attachment_url : null;
    return (
      <div id={`msg-${message.id}`} data-testid="message-row" data-message-id={message.id}>
        <SystemMessageRow
          systemType={message.system_type}
          systemData={message.system_data}
          text={message.content}
          icon="🛠"
          actionLabel={target ? 'Jump' : null}
          onAction={target ? () => jumpToMessage(target) : undefined}
        />
      </div>
    );
  }

  const footer = isScheduled ? (
    <p className="text-xs text-text-hint">Scheduled for {formatMessageTime(message.scheduled_at ?? message.created_at, timeFormat)}</p>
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
  ) : pinError ? (
    <p className="text-xs text-danger">{pinError}</p>
  ) : undefined;

  return (
    <MessageRow
      messageId={message.id}
      authorName={authorDisplayName(nickname, message.display_name, message.username)}
      onAuthorClick={message.user_id !== null && message.user_id !== undefined && !isScheduled ? () => openProfile(message.user_id) : undefined}
      authorAvatarUrl={safeUrl(message.avatar, realmBase)}
      authorNameColor={live ? live.roleColor : message.role_color}
      authorRoleStyleType={live ? live.roleStyleType : message.role_style_type}
      authorRoleStyleColors={live ? live.roleStyleColors : message.role_style_colors}
      authorRoleIcon={<RoleIcon icon={live ? live.roleIcon : message.role_icon} realmBase={realmBase} />}
      timestampLabel={formatMessageTime(message.created_at, timeFormat)}
      authorBadge={<AuthorBadges message={message} />}
      contextBlock={context.length > 0 ? <MessageContextBlock lines={context} realmBase={realmBase} /> : undefined}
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
      pinnedIndicator={isPinned ? <span title="Pinned" data-testid="pinned-mark">📌</span> : undefined}
      isGrouped={!showHeader}
      bodyContent={
        <div className={failed ? 'opacity-60' : ''} data-testid="message-content">
          <MessageText text={message.content ?? ''} allowLinks={allowLinks} allowEmbeds={allowLinks} attachments={attachments} realmBase={realmBase} />
          {message.edited === 1 && <span className="ml-1 text-xs text-text-hint">(edited)</span>}
        </div>
      }
      attachmentContent={
        attachments.length > 0 ? (
          <MessageAttachments attachments={attachments} tags={message.nsfw_tags} realmBase={realmBase} placed={placed} voiceExpiresAt={message.voice_expires_at} />
        ) : undefined
      }
      reactionContent={
        message.reactions && message.reactions.length > 0 ? (
          <ReactionChips reactions={message.reactions} canReact={caps?.canReact === true} onToggle={toggleReaction} realmBase={realmBase} />
        ) : undefined
      }
      footer={footer}
      highlightClassName={rowHighlightClass({ highlighted: isHighlighted, mentioned, pinned: isPinned, scheduled: isScheduled })}
      entranceClassName={sending ? 'message-ghost' : ''}
      capabilities={caps ?? undefined}
      actionHandlers={caps ? handlers : undefined}
      isPinned={isPinned}
      contextMenuLabelOverrides={isPinned ? { pin: 'Unpin' } : undefined}
      isEditing={isEditing}
      editContent={draft}
      onEditChange={setDraft}
      onEditSave={saveEdit}
      onEditCancel={cancelEdit}
    />
  );
});

/** The owner crown (in the role's colour), then the bot badge or the verified mark. */
function AuthorBadges({ message }: { message: RealmMessage }) {
  const crown = message.is_owner === 1;
  const colour = crown ? roleNameStyle(message.role_color, message.role_style_type, message.role_style_colors).colour : null;
  return (
    <>
      {crown && (
        <span title="Owner" style={colour ? { color: colour } : undefined}>
          ♛
        </span>
      )}
      {message.is_bot ? (
        <span className="rounded bg-accent-fill px-1 text-[10px] text-white">BOT</span>
      ) : message.verified ? (
        <span title="Verified Central Account" aria-label="Verified Central Account" className="self-center text-accent-ink" data-testid="verified-badge">
          <BadgeCheck size={14} aria-hidden />
        </span>
      ) : null}
    </>
  );
}

/** A role icon: an image on the realm, else its text (an emoji). */
function RoleIcon({ icon, realmBase }: { icon: string | null | undefined; realmBase: string | null }) {
  if (typeof icon !== 'string' || icon.trim() === '') return null;
  const src = roleIconSource(icon, realmBase);
  if (src) return <img src={src} alt="" width={16} height={16} loading="lazy" className="self-center" data-testid="role-icon" />;
  return (
    <span aria-hidden data-testid="role-icon">
      {icon}
    </span>
  );
}
