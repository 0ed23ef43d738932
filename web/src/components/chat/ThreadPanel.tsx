import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useChannelRights } from '../../permissions';
import { realmInView } from '../../realms/port';
import { useAuthStore } from '../../auth/store';
import { userRealmId } from '../../messages/identity';
import { showsHeader, mentionAliasOf } from '../../messages/timeline';
import { useMessageStore } from '../../messages/realm';
import type { RealmMessage } from '../../messages/model';
import { useSettingsStore } from '../../settings/store';
import { useThreadStore, type RealmThread } from '../../messages/threads';
import { own } from '../../lib/own';
import { Composer } from '../composer';
import { MESSAGE_EVENTS, type MentionNames, type MessageChannelRights } from '../messages';
import { isPlainObject } from '../../lib/storage';
import { RealmMessageItem } from './RealmMessageItem';

// The open thread beside its channel (full screen with a backdrop on narrow
// windows): its name with rename and delete, its messages grouped as in the
// channel, older pages loaded when scrolled to the top, and its composer.

const EMPTY: readonly RealmMessage[] = [];
const NEAR_TOP_PX = 40;
const AT_BOTTOM_PX = 50;

function ThreadHeader({ thread }: { thread: RealmThread }) {
  const [renaming, setRenaming] = useState(false);
  const [name, setName] = useState(thread.name);
  const [error, setError] = useState<string | null>(null);

  const save = () => {
    const next = name.trim();
    setRenaming(false);
    if (!next || next === thread.name) {
      setName(thread.name);
      return;
    }
    useThreadStore
      .getState()
      .renameThread(thread.id, next)
      .catch(() => {
        setName(thread.name);
        setError('Failed to rename thread');
      });
  };

  const remove = () => {
    setError(null);
    useThreadStore
      .getState()
      .deleteThread(thread.id)
      .catch(() => setError('Failed to delete thread'));
  };

  return (
    <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-3">
      {renaming ? (
        <input
          autoFocus
          aria-label="Thread name"
          data-testid="thread-rename"
          className="min-w-0 flex-1 rounded bg-bg-input px-2 py-1 text-sm"
          value={name}
          maxLength={100}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') save();
            else if (e.key === 'Escape') {
              e.stopPropagation();
              setName(thread.name);
              setRenaming(false);
            }
          }}
          onBlur={save}
        />
      ) : (
        <h2 className="min-w-0 flex-1 truncate font-semibold" data-testid="thread-title" title={thread.name}>
          {thread.name}
        </h2>
      )}
      <button
        type="button"
        title="Rename Thread"
        aria-label="Rename Thread"
        className="rounded px-2 hover:bg-bg-hover"
        onClick={() => {
          setName(thread.name);
          setRenaming((r) => !r);
        }}
      >
        ✎
      </button>
      <button type="button" title="Delete Thread" aria-label="Delete Thread" className="rounded px-2 hover:bg-bg-hover" onClick={remove}>
        🗑
      </button>
      <button type="button" title="Close" aria-label="Close Thread" className="rounded px-2 hover:bg-bg-hover" onClick={() => useThreadStore.getState().setActiveThread(null)}>
        ✕
      </button>
      {error && (
        <span role="alert" className="text-xs text-red-400">
          {error}
        </span>
      )}
    </header>
  );
}

/** A thread's messages, newest page first, older pages loaded when scrolled to the top. */
export function ThreadMessages({ thread }: { thread: Pick<RealmThread, 'id' | 'channel_id'> }) {
  const messages = useMessageStore((s) => own(s.messagesByThread, thread.id) ?? EMPTY);
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  const channelRights = useChannelRights(thread.channel_id);
  const { privileged, canManageMessages, canPin, canReact } = channelRights;
  // no thread is started from inside a thread
  const rights = useMemo<MessageChannelRights>(
    () => ({ privileged, canManageMessages, canPin, canCreateThreads: false, canReact }),
    [privileged, canManageMessages, canPin, canReact],
  );
  const realmBase = realmInView();
  const authUser = useAuthStore((s) => s.user);
  const sessionAlias = useAuthStore((s) => s.serverInfo?.mentionAlias);
  const ownId = useMemo(() => (authUser ? userRealmId(realmBase) : null), [authUser, realmBase]);
  const mention = useMemo<MentionNames | null>(
    () => (authUser ? { username: authUser.username ?? '', accountId: String(authUser.id ?? ''), alias: mentionAliasOf(sessionAlias) } : null),
    [authUser, sessionAlias],
  );
  const [editingId, setEditingId] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  const paging = useRef<{ height: number; top: number } | null>(null);
  const [loading, setLoading] = useState(false);
  const [exhausted, setExhausted] = useState(false);

  // the newest page on opening
  useEffect(() => {
    void useMessageStore.getState().fetchThreadMessages(thread.id);
  }, [thread.id]);

  // edit requests from outside the row (the touch drawer) open the box of this thread's message
  useEffect(() => {
    const onEdit = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      if (!isPlainObject(detail)) return;
      const raw = isPlainObject(detail.message) ? detail.message.id : detail.messageId;
      if (typeof raw !== 'string' && typeof raw !== 'number') return;
      const id = String(raw);
      const list = own(useMessageStore.getState().messagesByThread, thread.id) ?? EMPTY;
      if (list.some((m) => m.id === id && m.status === undefined)) setEditingId(id);
    };
    window.addEventListener(MESSAGE_EVENTS.edit, onEdit);
    return () => window.removeEventListener(MESSAGE_EVENTS.edit, onEdit);
  }, [thread.id]);

  // older pages keep the rows in place; new messages are followed while at the bottom
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    if (paging.current) {
      el.scrollTop = paging.current.top + (el.scrollHeight - paging.current.height);
      paging.current = null;
    } else if (atBottom.current) el.scrollTop = el.scrollHeight;
  }, [messages]);

  const loadOlder = () => {
    const el = scroller.current;
    const oldest = messages[0];
    if (!el || !oldest || loading || exhausted) return;
    setLoading(true);
    paging.current = { height: el.scrollHeight, top: el.scrollTop };
    const before = useMessageStore.getState().messagesByThread;
    const count = own(before, thread.id)?.length ?? 0;
    void useMessageStore
      .getState()
      .fetchThreadMessages(thread.id, oldest.created_at)
      .finally(() => {
        const now = own(useMessageStore.getState().messagesByThread, thread.id)?.length ?? 0;
        if (now <= count) {
          paging.current = null;
          setExhausted(true);
        }
        setLoading(false);
      });
  };

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < AT_BOTTOM_PX;
    if (el.scrollTop < NEAR_TOP_PX) loadOlder();
  };

  return (
    <div ref={scroller} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto pb-2" data-testid="thread-messages" data-thread-id={thread.id}>
      {loading && <p className="px-4 py-2 text-xs text-text-hint">Loading...</p>}
      {messages.map((m, i) => (
        <RealmMessageItem
          key={m.client_nonce && m.status === undefined ? m.client_nonce : m.id}
          message={m}
          showHeader={showsHeader(m, messages[i - 1])}
          realmBase={realmBase}
          timeFormat={timeFormat}
          rights={rights}
          ownId={ownId}
          isEditing={m.id === editingId}
          mention={mention}
          onEditingChange={setEditingId}
        />
      ))}
    </div>
  );
}

/** The open thread's panel, or nothing while no thread is open. */
export function ThreadPanel() {
  const thread = useThreadStore((s) => s.activeThread);
  if (!thread) return null;
  const close = () => useThreadStore.getState().setActiveThread(null);
  return (
    <>
      <button type="button" aria-label="Close Thread" tabIndex={-1} className="fixed inset-0 z-30 bg-black/50 md:hidden" onClick={close} data-testid="thread-backdrop" />
      <aside
        className="fixed inset-0 z-40 flex min-h-0 flex-col bg-bg-chat md:static md:z-auto md:w-[400px] md:shrink-0 md:border-l md:border-border"
        data-testid="thread-panel"
        data-thread-id={thread.id}
        aria-label={thread.name}
      >
        <ThreadHeader key={thread.id} thread={thread} />
        <ThreadMessages key={`m-${thread.id}`} thread={thread} />
        <Composer channelId={thread.channel_id} threadId={thread.id} />
      </aside>
    </>
  );
}
