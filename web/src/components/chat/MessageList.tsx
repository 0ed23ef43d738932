import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentProps, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useChannelStore } from '../../channels/store';
import { markChannelRead, markChannelReadSoon } from '../../channels/read';
import { useMessageStore } from '../../messages/realm';
import type { RealmMessage } from '../../messages/model';
import { useSettingsStore } from '../../settings/store';
import { isPlainObject } from '../../lib/storage';
import { useChannelRights } from '../../permissions';
import { userRealmId } from '../../messages/identity';
import { useAuthStore } from '../../auth/store';
import { mentionAliasOf } from '../../messages/timeline';
import { useServerStore } from '../../realms/store';
import { perRow, rowGrouper, rowOfMessage, type ListRow } from './listEntries';
import { RealmMediaBatch } from './RealmMediaBatch';
import { RealmMessageItem } from './RealmMessageItem';
import { MESSAGE_EVENTS, VirtualRows, useListProbe, useMessageRevealer, useRowWindow, type MentionNames, type MessageChannelRights } from '../messages';
import { ErrorBoundary } from '../ui';
import { own } from '../../lib/own';
import { WINDOW_KEEP, WINDOW_MAX } from '../../messages/timelineStore';
import { realmTimeline } from '../../messages/realmEvents';

// The message list of a text channel: pages older history in when its top
// comes into view (keeping the rows in place), follows new messages while at
// the bottom, and counts unseen ones otherwise. Only the rows in view are
// drawn, so a message costs the same in a list of any length.

export const AT_BOTTOM_PX = 50;
export const CAUGHT_UP_AFTER = 20;
/**
 * While the user follows the bottom of a busy channel, the list keeps its
 * newest rows only: past WINDOW_MAX it drops the oldest down to WINDOW_KEEP
 * (they page in again when scrolled to), as a conversation's list does.
 */
export { WINDOW_KEEP, WINDOW_MAX };
/** New messages closer together than this are followed without smooth scrolling. */
const BUSY_FOLLOW_MS = 250;
/** First guesses at row heights (px), before a row is drawn and measured. */
const HEADER_ROW_PX = 64;
const GROUPED_ROW_PX = 28;
const BATCH_ROW_PX = 260;

const EMPTY: readonly RealmMessage[] = [];
const NO_PINS: ReadonlySet<string> = new Set();
/** Asks a row to open its edit box: detail {messageId}. */
const reducedMotion = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

/** What a row that failed to draw shows in its place. */
function FailedRow() {
  const { t } = useTranslation();
  return (
    <div data-testid="message-row-failed" className="px-4 py-1 text-sm italic text-text-hint">
      {t('chat.messageUnavailable')}
    </div>
  );
}
const FAILED_ROW = <FailedRow />;

/** One row: a row that fails to draw shows a placeholder in its place, and the rest of the list stays. */
function RowBoundary({ record, children }: { record: unknown; children: ReactNode }) {
  return (
    <ErrorBoundary label="message row" fallback={FAILED_ROW} resetKey={record}>
      {children}
    </ErrorBoundary>
  );
}

// The rows as the list draws them, each behind its own boundary. They are
// memoised components of their own: the list draws again with every new
// message (often every frame in a busy channel), and a row whose props did not
// change is then skipped as a whole, boundary included.
const BoundedMessageItem = memo(function BoundedMessageItem(props: ComponentProps<typeof RealmMessageItem>) {
  return (
    <RowBoundary record={props.message}>
      <RealmMessageItem {...props} />
    </RowBoundary>
  );
});

const BoundedMediaBatch = memo(function BoundedMediaBatch(props: ComponentProps<typeof RealmMediaBatch>) {
  return (
    <RowBoundary record={props.messages}>
      <RealmMediaBatch {...props} />
    </RowBoundary>
  );
});

export interface MessageListProps {
  channelId: string;
  canReadHistory: boolean;
  realmBase: string | null;
  highlightedId?: string | null;
  /** a media channel: own messages may not be edited */
  mediaChannel?: boolean;
}

export function MessageList({ channelId, canReadHistory, realmBase, highlightedId = null, mediaChannel = false }: MessageListProps) {
  const messages = realmTimeline.useList(channelId) ?? EMPTY;
  const hasMore = realmTimeline.useHasOlder(channelId);
  const loading = realmTimeline.useLoadingOlder(channelId);
  const scheduled = useMessageStore((s) => own(s.scheduledByChannel, channelId) ?? EMPTY);
  const scroller = useRef<HTMLDivElement>(null);
  const topMarker = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  const lastTop = useRef(0);
  const lastFollow = useRef(0);
  const trimmed = useRef(false);
  const prepending = useRef(false);
  // A scroll to a message under way: an older page now would move the rows under it (it aims at an index)
  const revealing = useRef(0);
  const markerSeen = useRef(false);
  const previous = useRef<{ first?: string; last?: string; length: number }>({ length: 0 });
  const [unseen, setUnseen] = useState(0);
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  const hasRows = messages.length > 0;
  const channelRights = useChannelRights(channelId);
  // only what the rows read, so a changed channel record (counts) redraws no row
  const { privileged, canManageMessages, canPin, canCreateThreads, canReact } = channelRights;
  const rights = useMemo<MessageChannelRights>(
    () => ({ privileged, canManageMessages, canPin, canCreateThreads, canReact }),
    [privileged, canManageMessages, canPin, canCreateThreads, canReact],
  );
  const pins = useMessageStore((s) => own(s.pinnedByChannel, channelId) ?? NO_PINS);
  // re-read the user's realm id when the session changes
  const authUser = useAuthStore((s) => s.user);
  const ownId = useMemo(() => (authUser ? userRealmId(realmBase) : null), [authUser, realmBase]);
  const [editingId, setEditingId] = useState<string | null>(null);
  // who the user is for the mention highlight: name, account id and the realm's alias
  const realmAlias = useServerStore((s) => s.servers.find((entry) => entry.url === realmBase)?.info?.mentionAlias);
  const sessionAlias = useAuthStore((s) => s.serverInfo?.mentionAlias);
  const mention = useMemo<MentionNames | null>(
    () => (authUser ? { username: authUser.username ?? '', accountId: String(authUser.id ?? ''), alias: mentionAliasOf(realmAlias ?? sessionAlias) } : null),
    [authUser, realmAlias, sessionAlias],
  );

  // Edit requests from outside the row (the touch drawer, the composer) name the message.
  useEffect(() => {
    const idOf = (detail: unknown): string | null => {
      if (!isPlainObject(detail)) return null;
      const raw = isPlainObject(detail.message) ? detail.message.id : detail.messageId;
      return typeof raw === 'string' || typeof raw === 'number' ? String(raw) : null;
    };
    const onEdit = (event: Event) => {
      const id = idOf((event as CustomEvent).detail);
      const list = realmTimeline.list(channelId) ?? EMPTY;
      if (id !== null && list.some((m) => m.id === id && m.status === undefined)) setEditingId(id);
    };
    window.addEventListener(MESSAGE_EVENTS.edit, onEdit);
    return () => {
      window.removeEventListener(MESSAGE_EVENTS.edit, onEdit);
    };
  }, [channelId]);

  useListProbe(channelId, messages);

  // The rows, regrouped only where the list changed since the last render.
  const [regroup] = useState(rowGrouper);
  const listRows = useMemo(() => regroup(messages).rows, [messages, regroup]);
  const keyOf = useCallback((index: number) => listRows[index]?.key ?? `gone-${index}`, [listRows]);
  const estimate = useCallback((index: number) => {
    const row = listRows[index];
    if (row?.kind === 'batch') return BATCH_ROW_PX;
    return row?.showHeader ? HEADER_ROW_PX : GROUPED_ROW_PX;
  }, [listRows]);
  const editingRow = useMemo(() => (editingId === null ? null : rowOfMessage(listRows, editingId)), [listRows, editingId]);
  const { rows: view, head } = useRowWindow({ scroller, count: listRows.length, keyOf, estimate, keep: editingRow, endSlack: AT_BOTTOM_PX });

  const toEnd = useCallback(
    (behavior: ScrollBehavior = 'auto') => {
      if (view.options.count > 0) view.scrollToEnd({ behavior });
      else if (scroller.current) scroller.current.scrollTop = scroller.current.scrollHeight;
    },
    [view],
  );

  // Drawn anew for every channel: starts at the end, at the bottom.
  useLayoutEffect(() => {
    toEnd();
    atBottom.current = true;
    useChannelStore.getState().setAtBottom(channelId, true);
  }, [channelId, toEnd]);

  const loadOlder = useCallback(() => {
    const list = realmTimeline.list(channelId);
    if (revealing.current > 0 || !canReadHistory || !list?.length || !realmTimeline.hasOlder(channelId) || realmTimeline.loadingOlder(channelId)) return;
    prepending.current = true;
    void realmTimeline.loadOlder(channelId).finally(() => {
      // a page that added nothing leaves no mark behind
      if (realmTimeline.list(channelId)?.[0]?.id === list[0].id) prepending.current = false;
    });
  }, [channelId, canReadHistory]);

  // The top marker, visible at 10 %, asks for the older page.
  useEffect(() => {
    const marker = topMarker.current;
    if (!marker || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        markerSeen.current = entries.some((e) => e.isIntersecting);
        if (markerSeen.current) loadOlder();
      },
      { root: scroller.current, threshold: 0.1 },
    );
    observer.observe(marker);
    return () => observer.disconnect();
  }, [loadOlder, hasMore, loading, hasRows]);

  // After every change of the list: an older page keeps the rows in view where
  // they were (the window anchors them), the end is followed at the bottom,
  // else the unseen messages are counted.
  useLayoutEffect(() => {
    const el = scroller.current;
    const first = messages[0]?.id;
    const last = messages[messages.length - 1]?.id;
    const before = previous.current;
    previous.current = { first, last, length: messages.length };
    if (!el) return;
    if (trimmed.current) {
      // the oldest rows went while following: stay at the end, and the scroll
      // that the shorter list causes is no scroll of the user's
      trimmed.current = false;
      toEnd();
      lastTop.current = el.scrollTop;
    }
    if (prepending.current && first !== before.first && before.length > 0) {
      prepending.current = false;
      return;
    }
    if (before.length === 0) {
      toEnd();
      // for measurements: the channel's first rows are in the document
      if (messages.length > 0) performance.mark('vantoria:channel-first-rows', { detail: { channelId, rows: messages.length } });
      return;
    }
    if (last === before.last) return;
    // the messages after the previous last one are the new ones
    let added = 0;
    for (let i = messages.length - 1; i >= 0 && messages[i].id !== before.last; i -= 1) added += 1;
    if (added === 0 || added === messages.length) return;
    if (atBottom.current) {
      // in a busy channel a smooth scroll would never catch up with the next message: it jumps instead
      const busy = performance.now() - lastFollow.current < BUSY_FOLLOW_MS;
      lastFollow.current = performance.now();
      toEnd(reducedMotion() || busy ? 'auto' : 'smooth');
      markChannelReadSoon(channelId);
    } else {
      setUnseen((n) => n + added);
    }
  }, [messages, channelId, toEnd]);

  // Following the bottom, the oldest rows beyond the window are let go (after
  // new rows, and once a scroll to the end has arrived there).
  const trimAtBottom = useCallback(() => {
    const el = scroller.current;
    const near = el ? el.scrollHeight - el.scrollTop - el.clientHeight < AT_BOTTOM_PX : false;
    if (atBottom.current && near && !prepending.current) {
      // marked before the trim: the shorter list may be drawn before it answers
      trimmed.current = true;
      trimmed.current = realmTimeline.trim(channelId, WINDOW_KEEP, WINDOW_MAX);
    }
  }, [channelId]);
  useEffect(trimAtBottom, [messages, trimAtBottom]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    // Only the user leaves the bottom, by scrolling up: a list that grows under
    // a following view (or a smooth scroll still under way to its end) stays at it.
    const goingUp = el.scrollTop < lastTop.current - 1;
    lastTop.current = el.scrollTop;
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight < AT_BOTTOM_PX || (atBottom.current && !goingUp);
    atBottom.current = bottom;
    useChannelStore.getState().setAtBottom(channelId, bottom);
    trimAtBottom();
    if (bottom && unseen > 0 && unseen <= CAUGHT_UP_AFTER) {
      setUnseen(0);
      markChannelRead(channelId);
    }
  };

  const caughtUp = () => {
    toEnd(reducedMotion() ? 'auto' : 'smooth');
    setUnseen(0);
    markChannelRead(channelId);
  };

  // A message of this list (search, a jump) goes to the centre, drawn or not.
  const reveal = useCallback(
    (messageId: string, smooth: boolean) => {
      const index = rowOfMessage(listRows, messageId);
      if (index < 0) return false;
      if (index < listRows.length - 1) {
        // looking back: new messages no longer pull the view down
        atBottom.current = false;
        useChannelStore.getState().setAtBottom(channelId, false);
      }
      revealing.current += 1;
      view.scrollToIndex(index, {
        align: 'center',
        behavior: smooth ? 'smooth' : 'auto',
        onSettled: () => {
          revealing.current -= 1;
          // the top came into view on the way: its page is asked for now
          if (revealing.current === 0 && markerSeen.current) loadOlder();
        },
      });
      return true;
    },
    [listRows, view, channelId, loadOlder],
  );
  useMessageRevealer(reveal);
  const revealed = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (!highlightedId || revealed.current === highlightedId) return;
    if (reveal(highlightedId, false)) revealed.current = highlightedId;
  }, [highlightedId, reveal]);

  // A row's element, made once per row record and per set of what rows read:
  // the list draws again for every new message, and a row whose record did not
  // change hands back the very element it had (React then skips it whole).
  const drawRow = useMemo(
    () =>
      perRow((entry: ListRow) => {
        if (entry.kind === 'batch') {
          return (
            <BoundedMediaBatch
              messages={entry.messages}
              showHeader={entry.showHeader}
              realmBase={realmBase}
              timeFormat={timeFormat}
              rights={rights}
              ownId={ownId}
              mediaChannel={mediaChannel}
              pins={pins}
            />
          );
        }
        const m = entry.message;
        return (
          <BoundedMessageItem
            message={m}
            showHeader={entry.showHeader}
            realmBase={realmBase}
            timeFormat={timeFormat}
            isHighlighted={m.id === highlightedId}
            rights={rights}
            ownId={ownId}
            mediaChannel={mediaChannel}
            isPinned={pins.has(m.id)}
            isEditing={m.id === editingId}
            mention={mention}
            onEditingChange={setEditingId}
          />
        );
      }),
    [realmBase, timeFormat, highlightedId, rights, ownId, mediaChannel, pins, editingId, mention],
  );
  const renderRow = (index: number) => drawRow(listRows[index]);
  // above the first row; kept from draw to draw while it shows the same
  const listHead = useMemo(
    () => (
      <>
        <div ref={topMarker} data-testid="history-marker" className="h-px" />
        {!hasMore && hasRows && (
          <p className="px-4 py-6 text-sm text-text-hint" data-testid="channel-beginning">
            This is the beginning of the channel.
          </p>
        )}
        {!hasRows && !loading && (
          <div className="px-4 py-10 text-center text-text-hint" data-testid="channel-empty">
            <p className="font-semibold">No messages yet</p>
            <p className="text-sm">Be the first to send a message!</p>
          </div>
        )}
      </>
    ),
    [hasMore, hasRows, loading],
  );
  const scheduledRows = useMemo(
    () => [...scheduled].sort((a, b) => (a.scheduled_at ?? 0) - (b.scheduled_at ?? 0)),
    [scheduled],
  );

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div ref={scroller} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto pb-2" data-testid="message-list" data-channel-id={channelId} data-count={listRows.length}>
        <VirtualRows
          rows={view}
          headRef={head}
          renderRow={renderRow}
          head={listHead}
        />
        {scheduledRows.length > 0 && (
          <>
            <div className="mx-4 my-3 flex items-center gap-2 text-xs text-text-hint">
              <span className="flex-1 border-t border-dashed border-border" />
              Scheduled
              <span className="flex-1 border-t border-dashed border-border" />
            </div>
            {scheduledRows.map((m) => (
              <RowBoundary key={m.id} record={m}>
                <RealmMessageItem message={m} showHeader realmBase={realmBase} timeFormat={timeFormat} isScheduled />
              </RowBoundary>
            ))}
          </>
        )}
      </div>
      {unseen > CAUGHT_UP_AFTER && (
        <button type="button" onClick={caughtUp} className="absolute bottom-3 left-1/2 -translate-x-1/2 rounded-full bg-accent-fill px-4 py-1 text-sm text-white shadow">
          Alright, I'm caught up
        </button>
      )}
    </div>
  );
}
