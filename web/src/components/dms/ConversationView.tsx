import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ENCRYPTION_STATE_TEXTS, type EncryptionState } from '../../crypto/texts';
import { createDmTyping, directTimeline, emitTyping, loadConversationKeys, useDirectChatStore } from '../../dms/store';
import type { DirectMessage } from '../../messages/model';
import { WINDOW_KEEP, WINDOW_MAX } from '../../messages/timelineStore';
import { RETENTION_DAYS, retentionLabel, retentionOf, retentionRequestLabel, type Conversation } from '../../dms/records';
import { encodeMessageContext, parseMessageContext } from '../../markup';
import { useAuthStore } from '../../auth/store';
import { useBlockedUsersStore } from '../../people';
import { useSettingsStore } from '../../settings/store';
import { MessageRow } from '../chat';
import { AUTH_BASE } from '../../api/config';
import { Composer, mediaMaxMb, type ComposerSendTarget } from '../composer';
import {
  MESSAGE_EVENTS,
  MessageAttachments,
  MessageContextBlock,
  MessageText,
  ReactionChips,
  SystemMessageRow,
  ChatRows,
  attachmentsOf,
  revealMessage,
  sameProps,
  useListProbe,
  type ActionHandlers,
  type ChatRowProps,
  type ContextLine,
} from '../messages';
import { MessageSearchPanel, type SearchResult } from '../search';
import { ConfirmDialog, Modal, Radio } from '../ui';
import { KEYBIND_EVENTS } from '../../keybinds/events';
import { ConversationCall, ConversationCallButton, RemoteCallMarks } from '../calls';
import { callRowText, contextPreview, conversationTime, deliveryMark, joinsPrevious, placeholderAvatar, sameShownMessage, searchableMessages } from './rowRules';

// One direct conversation: its header (encryption state, retention, the
// encryption dialog), the message list drawn with the shared row, the
// scheduled messages and the composer sending to the other user.

// Parts drawn again only when their own props change, not for every message that comes into the list.
const ChatComposer = memo(Composer);
const CallMarks = memo(RemoteCallMarks);
const CallButton = memo(ConversationCallButton);
const CallArea = memo(ConversationCall);

export const DELETE_QUESTION = 'Delete this message? It will be removed from the server but the recipient may still have a local copy.';
export const NOT_E2EE = 'Not end-to-end encrypted';

const ENCRYPTION_STATE_SPACING_MS = 1_000;

const nameOf = (c: Conversation): string => c.otherDisplayName || c.otherUsername || 'Unknown user';

/**
 * The conversation's encryption state, asked again when a new message comes (older pages do not change it): at most
 * once a second while messages keep coming, the last time after the last one.
 */
function useEncryptionState(conversationId: string, newestId: string | undefined): EncryptionState | null {
  const [state, setState] = useState<EncryptionState | null>(null);
  // the conversation shown, when it was last asked, and the newest answer taken (answers can cross)
  const asked = useRef({ conversationId, at: -Infinity, sent: 0, taken: 0 });
  useEffect(() => {
    // another conversation starts afresh; answers for the one before find their record gone and are dropped
    if (asked.current.conversationId !== conversationId) asked.current = { conversationId, at: -Infinity, sent: 0, taken: 0 };
    const ask = () => {
      const mine = asked.current;
      const n = ++mine.sent;
      mine.at = Date.now();
      loadConversationKeys()
        .then((k) => k.conversationState(conversationId))
        .then((s) => {
          if (asked.current !== mine || n < mine.taken) return;
          mine.taken = n;
          setState(s);
        })
        .catch(() => {});
    };
    const wait = asked.current.at + ENCRYPTION_STATE_SPACING_MS - Date.now();
    if (wait <= 0) return void ask();
    const timer = setTimeout(ask, wait);
    return () => clearTimeout(timer);
  }, [conversationId, newestId]);
  return state;
}

function contextOf(text: string): { lines: ContextLine[]; body: string } {
  const parsed = parseMessageContext(text);
  if (!parsed) return { lines: [], body: text };
  const line: ContextLine =
    parsed.kind === 'reply'
      ? { kind: 'reply', text: `Replying to ${parsed.authorLabel}`, replied: parsed.previewText }
      : { kind: 'forward', text: `Forwarded from ${parsed.authorLabel}` };
  return { lines: [line], body: parsed.bodyText };
}

interface RowProps {
  message: DirectMessage;
  grouped: boolean;
  own: boolean;
  authorName: string;
  authorAvatar: string | null;
  keyActive: boolean;
  editing: boolean;
  onEditing: (id: string | null) => void;
  onDelete: (id: string) => void;
  onError: (text: string | null) => void;
}

const ConversationRow = memo(function ConversationRow({ message, grouped, own, authorName, authorAvatar, keyActive, editing, onEditing, onDelete, onError }: RowProps) {
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  const [draft, setDraft] = useState(message.text);
  const { lines, body } = useMemo(() => contextOf(message.text), [message.text]);
  const attachments = useMemo(
    () => attachmentsOf({ attachments: message.attachments ?? null, attachment_url: message.attachmentUrl ?? null, attachment_type: message.attachmentType ?? null }),
    [message],
  );
  const store = useDirectChatStore.getState;
  const handlers = useMemo<ActionHandlers>(() => {
    const quoted = { id: message.id, username: authorName, content: contextPreview(body, attachments.length > 0) };
    const h: ActionHandlers = {
      reply: () => window.dispatchEvent(new CustomEvent(MESSAGE_EVENTS.reply, { detail: { message: quoted } })),
      forward: () => window.dispatchEvent(new CustomEvent(MESSAGE_EVENTS.forward, { detail: { message: quoted } })),
      copy: () => void navigator.clipboard?.writeText(body).catch(() => {}),
      speak: () => {
        if (typeof speechSynthesis !== 'undefined') speechSynthesis.speak(new SpeechSynthesisUtterance(body));
      },
      mark_unread: () => store().markConversationUnread(message.conversationId, message.id),
      pin: () => void store().pinDmMessage(message.id).catch(() => onError('Failed to pin')),
    };
    if (own) {
      h.edit = () => {
        setDraft(body);
        onEditing(message.id);
      };
      h.delete = () => onDelete(message.id);
    }
    return h;
  }, [message, own, authorName, body, attachments.length, onEditing, onDelete, onError, store]);

  if (message.messageType === 'system') {
    const upgraded = message.systemType === 'dm_e2ee_upgraded';
    const call = callRowText(message.systemType, (message.systemData as Record<string, unknown> | null) ?? null);
    if (call !== null) {
      return (
        <div data-testid="dm-message" data-message-id={message.id}>
          <SystemMessageRow messageType="system" systemType={null} text={call} icon="📞" timestampLabel={conversationTime(message.createdAt, timeFormat)} />
        </div>
      );
    }
    return (
      <div data-testid="dm-message" data-message-id={message.id}>
        <SystemMessageRow
          messageType="system"
          systemType={message.systemType}
          systemData={(message.systemData as Record<string, unknown> | null) ?? null}
          text={message.text}
          timestampLabel={conversationTime(message.createdAt, timeFormat)}
          icon={upgraded ? '🔒' : undefined}
          tone={upgraded ? 'success' : 'muted'}
        />
      </div>
    );
  }

  const save = () => {
    const text = draft.trim();
    if (!text) {
      onError('Message cannot be empty.');
      return;
    }
    onEditing(null);
    if (text !== body.trim()) void Promise.resolve(directTimeline.edit(message.conversationId, message.id, text)).catch(() => onError('Failed to edit message.'));
  };
  return (
    <div data-testid="dm-message" data-message-id={message.id} data-own={own ? 'true' : undefined}>
      <MessageRow
        messageId={message.id}
        authorName={authorName}
        authorAvatarUrl={authorAvatar ?? placeholderAvatar(authorName)}
        timestampLabel={conversationTime(message.createdAt, timeFormat)}
        isGrouped={grouped}
        deliveryIndicator={
          own ? (
            <span data-testid="delivery-mark" className="text-xs text-text-hint">
              {deliveryMark(message.delivered)}
            </span>
          ) : undefined
        }
        contextBlock={lines.length ? <MessageContextBlock lines={lines} /> : undefined}
        bodyContent={
          <>
            {body && <MessageText text={body} />}
            {message.editedAt ? <span className="ml-1 text-xs text-text-hint">(edited)</span> : null}
            {keyActive && message.format === 1 && (
              <span className="ml-1 text-xs text-warning" data-testid="not-e2ee">
                {NOT_E2EE}
              </span>
            )}
          </>
        }
        attachmentContent={attachments.length ? <MessageAttachments attachments={attachments} tags={message.nsfwTags} realmBase={AUTH_BASE} voiceExpiresAt={message.voiceExpiresAt as number | null} /> : undefined}
        reactionContent={
          <ReactionChips reactions={message.reactions ?? []} canReact onToggle={(emoji) => void Promise.resolve(directTimeline.react(message.conversationId, message.id, emoji)).catch(() => {})} />
        }
        capabilities={{ canReply: true, canForward: true, canCopy: body !== '', canSpeak: body !== '', canMarkUnread: !own, canPin: true, canEdit: own, canDelete: own }}
        actionHandlers={handlers}
        isEditing={editing}
        editContent={draft}
        onEditChange={setDraft}
        onEditSave={save}
        onEditCancel={() => onEditing(null)}
      />
    </div>
  );
}, sameProps<RowProps>({ message: sameShownMessage }));

interface RowsShared {
  myId: string;
  selfName: string;
  otherName: string;
  otherAvatar: string | null;
  keyActive: boolean;
  onEditing: (id: string | null) => void;
  onDelete: (id: string) => void;
  onError: (text: string | null) => void;
}

/** A row of the conversation's list, marked while it is the one searched for. */
function ConversationListRow({ message: m, previous, marks, shared }: ChatRowProps<DirectMessage, RowsShared>) {
  const own = m.senderId === shared.myId;
  const highlighted = marks.highlighted === m.id;
  return (
    <div className={highlighted ? 'bg-accent/10' : undefined} data-highlighted={highlighted ? 'true' : undefined}>
      <ConversationRow
        message={m}
        grouped={joinsPrevious(m, previous)}
        own={own}
        authorName={own ? shared.selfName : shared.otherName}
        authorAvatar={own ? null : shared.otherAvatar}
        keyActive={shared.keyActive}
        editing={marks.editing === m.id}
        onEditing={shared.onEditing}
        onDelete={shared.onDelete}
        onError={shared.onError}
      />
    </div>
  );
}

function RetentionDialog({ conversation, onClose }: { conversation: Conversation; onClose: () => void }) {
  const [error, setError] = useState<string | null>(null);
  const current = retentionOf(conversation);
  const choose = (days: number) => {
    setError(null);
    useDirectChatStore
      .getState()
      .requestRetention(conversation.id, days)
      .then(onClose)
      .catch((e: unknown) => setError(e instanceof Error ? e.message : 'Failed to request retention change'));
  };
  return (
    <Modal open onClose={onClose} title="Message Retention">
      <div className="flex flex-col gap-2" data-testid="retention-dialog">
        <h3 className="font-semibold">Auto-delete old messages</h3>
        <p className="text-sm text-text-hint">Request to change retention for this conversation. Both users must agree to any changes.</p>
        <p className="text-xs text-text-hint">Attachments follow the retention period. The change requires the other user's approval.</p>
        {RETENTION_DAYS.map((days) => (
          <label key={days} className="flex items-center gap-2">
            <Radio name="retention" checked={current === days} onChange={() => choose(days)} />
            {retentionLabel(days)}
          </label>
        ))}
        {error && (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}

function EncryptionDialog({ conversation, state, onClose }: { conversation: Conversation; state: EncryptionState | null; onClose: () => void }) {
  return (
    <Modal open onClose={onClose} title="Message Encryption">
      <div className="flex flex-col gap-2 text-sm" data-testid="encryption-dialog">
        <p className="font-semibold">Your messages are protected</p>
        {state && <p>{ENCRYPTION_STATE_TEXTS[state]}</p>}
        <h3 className="font-semibold">True End-to-End Encryption</h3>
        <p>Messages are encrypted on your device with a key only your and the other user's approved devices hold.</p>
        <h3 className="font-semibold">Device Key Exchange</h3>
        <p>Each approved device receives the conversation key wrapped for it alone; a new device reads old messages once another device approves it.</p>
        <h3 className="font-semibold">Message Storage</h3>
        <p>Messages of this conversation are kept for {retentionLabel(retentionOf(conversation))}.</p>
        <p>
          <strong>Security note:</strong> anyone holding one of your approved devices can read this conversation.
        </p>
        <div className="flex justify-end">
          <button type="button" className="rounded bg-accent-fill px-3 py-1 text-white" onClick={onClose}>
            Got it
          </button>
        </div>
      </div>
    </Modal>
  );
}

export function ConversationView({ conversation }: { conversation: Conversation }) {
  const conversationId = conversation.id;
  const me = useAuthStore((s) => s.user);
  const myId = me ? String(me.id) : '';
  const messages = directTimeline.useList(conversationId);
  const hasOlder = directTimeline.useHasOlder(conversationId);
  const loadingOlder = directTimeline.useLoadingOlder(conversationId);
  const keyActive = useDirectChatStore((s) => s.keyActiveByConversation[conversationId] ?? false);
  const typing = useDirectChatStore((s) => s.typingByConversation[conversationId] ?? false);
  const scheduled = useDirectChatStore((s) => s.scheduledDMs[conversationId]);
  const request = useDirectChatStore((s) => s.retentionRequestByConversation[conversationId] ?? null);
  const sentDays = useDirectChatStore((s) => s.retentionSentByConversation[conversationId] ?? null);
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  const list = useMemo(() => messages ?? [], [messages]);
  useListProbe(conversationId, list);
  const lastId = list.at(-1)?.id;
  const state = useEncryptionState(conversationId, lastId);
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<'retention' | 'encryption' | null>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [highlightedId, setHighlightedId] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const name = nameOf(conversation);
  const otherUserId = conversation.otherUserId ?? '';
  const blocked = useBlockedUsersStore((s) => otherUserId !== '' && s.blockedUsers.has(otherUserId));
  const maxMb = mediaMaxMb(useAuthStore((s) => s.serverInfo));
  const callPeer = useMemo(
    () => ({ conversationId, otherUserId, otherName: name, otherAvatar: conversation.otherAvatar ?? null, otherStatus: conversation.otherStatus }),
    [conversationId, otherUserId, name, conversation.otherAvatar, conversation.otherStatus],
  );

  useEffect(() => {
    void useDirectChatStore.getState().loadRetentionRequest(conversationId).catch(() => {});
  }, [conversationId]);

  // the key binding toggles the search while this conversation is on screen
  useEffect(() => {
    const toggle = () => setSearchOpen((open) => !open);
    window.addEventListener(KEYBIND_EVENTS.chatSearch, toggle);
    return () => window.removeEventListener(KEYBIND_EVENTS.chatSearch, toggle);
  }, []);

  // the search reads the loaded list and pages older through the store: the list is kept whole while it is open
  useEffect(() => (searchOpen ? directTimeline.hold(conversationId) : undefined), [searchOpen, conversationId]);
  const trimAtEnd = useCallback(() => directTimeline.trim(conversationId, WINDOW_KEEP, WINDOW_MAX), [conversationId]);

  // the search reads the messages on this device; older pages come from the store
  const searchable = useMemo(() => (searchOpen ? searchableMessages(list, myId) : []), [searchOpen, list, myId]);
  const searchSource = useMemo(
    () => ({
      messages: searchable,
      hasOlder,
      loadOlder: async () => {
        await directTimeline.loadOlder(conversationId);
        return directTimeline.hasOlder(conversationId);
      },
      selfName: me?.displayName ?? me?.username ?? 'You',
      selfAvatar: null,
      otherName: name,
      otherAvatar: conversation.otherAvatar ?? null,
    }),
    [searchable, hasOlder, conversationId, me, name, conversation.otherAvatar],
  );
  const closeSearch = useCallback(() => setSearchOpen(false), []);
  const jump = useCallback((result: SearchResult) => {
    setHighlightedId(result.messageId);
    requestAnimationFrame(() => revealMessage(result.messageId));
  }, []);

  const target = useMemo<ComposerSendTarget>(() => {
    const signal = createDmTyping((event) => emitTyping(otherUserId, event));
    return {
      placeholder: `Message @${name}`,
      typing: signal,
      files: { maxMb },
      send: async ({ content, scheduledAt, reply, forward, files, nsfwTags, voiceExpiresAt }) => {
        signal.stop();
        const quoted = reply ?? forward;
        const text = quoted
          ? encodeMessageContext({ kind: reply ? 'reply' : 'forward', authorLabel: quoted.username ?? '', previewText: quoted.content || '(attachment)' }, content)
          : content;
        await directTimeline.send(conversationId, { text, scheduledAt, files, nsfwTags, voiceExpiresAt });
      },
    };
  }, [otherUserId, conversationId, name, maxMb]);

  const olderButton = useMemo(
    () =>
      hasOlder ? (
        <button type="button" className="w-full py-1 text-center text-xs text-text-hint" onClick={() => void directTimeline.loadOlder(conversationId)}>
          {loadingOlder ? 'Loading older messages...' : 'Scroll up to load older messages'}
        </button>
      ) : null,
    [hasOlder, loadingOlder, conversationId],
  );

  const onScroll = () => {
    const el = scroller.current;
    if (el && el.scrollTop < 40 && hasOlder && !loadingOlder) void directTimeline.loadOlder(conversationId).catch(() => {});
  };
  const onDelete = useCallback((id: string) => setDeleting(id), []);

  const confirmDelete = () => {
    const id = deleting;
    setDeleting(null);
    if (id) void Promise.resolve(directTimeline.remove(conversationId, id)).catch(() => setError('Failed to delete message'));
  };

  const answer = (accept: boolean) => void useDirectChatStore.getState().respondRetention(conversationId, accept).catch(() => setError('Failed to respond to retention request'));

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="dm-conversation" data-conversation-id={conversationId}>
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4">
        <span className="font-semibold" data-testid="dm-header-name">
          {name}
        </span>
        {state !== null && state !== 'synced' && (
          <span title="Encryption not synced" aria-label="Encryption not synced" data-testid="encryption-not-synced">
            🔓
          </span>
        )}
        <CallMarks otherUserId={otherUserId} />
        <span className="flex-1" />
        <CallButton peer={callPeer} />
        <button type="button" title="Search messages (Ctrl+F)" aria-label="Search messages" aria-pressed={searchOpen} onClick={() => setSearchOpen((open) => !open)}>
          🔍
        </button>
        <button type="button" title="Message Encryption" aria-label="Message Encryption" onClick={() => setDialog('encryption')}>
          🔒
        </button>
        <button type="button" title="Message retention settings" aria-label="Message retention settings" onClick={() => setDialog('retention')}>
          ⏱
        </button>
      </header>
      <CallArea peer={callPeer} />
      {state && (
        <p className="bg-bg-sidebar px-4 py-1 text-xs text-text-hint" data-testid="encryption-state" data-state={state}>
          {ENCRYPTION_STATE_TEXTS[state]}
        </p>
      )}
      {request && (
        <div className="flex items-center gap-2 bg-bg-sidebar px-4 py-2 text-sm" data-testid="retention-request">
          <span>
            {request.requesterUsername}
            {' is requesting to change DM settings to'} {retentionRequestLabel(request.days)}
            {' of messaging stored.'}
          </span>
          <button type="button" className="rounded bg-accent-fill px-2 text-white" onClick={() => answer(true)}>
            Agree
          </button>
          <button type="button" className="rounded bg-bg-deepest px-2" onClick={() => answer(false)}>
            Disagree
          </button>
        </div>
      )}
      {sentDays !== null && (
        <p className="bg-bg-sidebar px-4 py-2 text-sm" data-testid="retention-sent">
          {`Retention change request sent to ${name}. Waiting for approval for ${retentionLabel(sentDays)} retention.`}
        </p>
      )}
      <div className="flex min-h-0 flex-1">
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">
      <div ref={scroller} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto py-2" data-testid="dm-messages">
        {list.length === 0 ? (
          <p className="p-4 text-center text-text-hint">No messages yet. Start the conversation!</p>
        ) : (
          <ChatRows
            scroller={scroller}
            head={olderButton}
            list={list}
            marks={{ editing, highlighted: highlightedId }}
            shared={{ myId, selfName: me?.displayName ?? me?.username ?? 'You', otherName: name, otherAvatar: conversation.otherAvatar ?? null, keyActive, onEditing: setEditing, onDelete, onError: setError }}
            Row={ConversationListRow}
            sameMessage={sameShownMessage}
            trimAtEnd={trimAtEnd}
          />
        )}
      </div>
      {typing && (
        <p className="px-4 text-xs text-text-hint" data-testid="dm-typing">
          {name} is typing...
        </p>
      )}
      {error && (
        <p role="alert" className="px-4 text-xs text-danger">
          {error}
        </p>
      )}
      {scheduled && scheduled.length > 0 && (
        <ul className="mx-4 mb-1 rounded bg-bg-sidebar p-2 text-xs" data-testid="dm-scheduled">
          {scheduled.map((s) => (
            <li key={s.id} className="flex items-center gap-2">
              <span className="min-w-0 flex-1 truncate">{s.text || '(attachment)'}</span>
              <span className="text-text-hint">{conversationTime(s.scheduledAt, timeFormat)}</span>
              <button
                type="button"
                aria-label="Cancel scheduled message"
                title="Cancel scheduled message"
                onClick={() => void useDirectChatStore.getState().cancelScheduledDM(conversationId, s.id).catch(() => setError('Failed to cancel scheduled message'))}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      {blocked ? (
        <p className="m-4 rounded bg-bg-deepest p-3 text-center text-sm text-text-secondary" data-testid="dm-blocked">
          This User is Blocked — You Cannot Send a Message
        </p>
      ) : (
        <ChatComposer key={conversationId} channelId={`dm:${conversationId}`} target={target} />
      )}
      </div>
      {searchOpen && <MessageSearchPanel conversation={searchSource} timeFormat={timeFormat} onClose={closeSearch} onJump={jump} />}
      </div>
      <ConfirmDialog open={deleting !== null} title="Delete Message" message={DELETE_QUESTION} confirmText="Delete" variant="danger" onConfirm={confirmDelete} onCancel={() => setDeleting(null)} />
      {dialog === 'retention' && <RetentionDialog conversation={conversation} onClose={() => setDialog(null)} />}
      {dialog === 'encryption' && <EncryptionDialog conversation={conversation} state={state} onClose={() => setDialog(null)} />}
    </div>
  );
}
