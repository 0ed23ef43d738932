import { useEffect, useState, type ComponentType } from 'react';
import { formatMessageTime } from '../../lib/time';
import { safeUrl } from '../../lib/safeUrl';
import { own } from '../../lib/own';
import { useChannelRights } from '../../permissions';
import { useAuthStore } from '../../auth/store';
import { useMessageStore } from '../../messages/realm';
import { typingText } from '../../messages/typing';
import { useMembersStore } from '../../members/store';
import { useSettingsStore } from '../../settings/store';
import { useThreadStore, type ForumPost } from '../../messages/threads';
import { Composer } from '../composer';
import { ReactionPicker } from '../expressions';
import { MessageText } from '../messages';

// An open forum post: its opening message with the body attachments, its
// replies (the post's thread) and, for those who may post, the composer.

const NO_NAMES: readonly string[] = [];

function AttachmentStrip({ post, realmBase }: { post: ForumPost; realmBase: string | null }) {
  const [viewing, setViewing] = useState<number | null>(null);
  const items = (post.body_attachments ?? []).flatMap((a) => {
    const url = safeUrl(a.url, realmBase);
    if (!url) return [];
    const mime = a.mime ?? a.type ?? '';
    return [{ url, image: mime.startsWith('image/'), name: a.name ?? decodeURIComponent(url.split('/').pop() ?? url) }];
  });
  const images = items.filter((i) => i.image);
  // Escape closes the viewer before it would leave the post
  useEffect(() => {
    if (viewing === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      setViewing(null);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [viewing]);
  if (items.length === 0) return null;
  const shown = viewing === null ? null : images[viewing];
  return (
    <div className="flex flex-wrap gap-2" data-testid="post-attachments">
      {items.map((item) =>
        item.image ? (
          <button key={item.url} type="button" onClick={() => setViewing(images.indexOf(item))} aria-label={`View ${item.name}`}>
            <img src={item.url} alt={item.name} className="h-24 rounded object-cover" />
          </button>
        ) : (
          <a key={item.url} href={item.url} target="_blank" rel="noopener noreferrer" className="text-sm text-accent-ink hover:underline">
            {item.name}
          </a>
        ),
      )}
      {shown && viewing !== null && (
        <div role="dialog" aria-label="Image viewer" className="fixed inset-0 z-50 flex items-center justify-center bg-black/80" onClick={() => setViewing(null)}>
          <button type="button" aria-label="Previous" className="p-4 text-3xl text-white" onClick={(e) => (e.stopPropagation(), setViewing((viewing + images.length - 1) % images.length))}>
            ‹
          </button>
          <img src={shown.url} alt={shown.name} className="max-h-[90vh] max-w-[80vw]" />
          <button type="button" aria-label="Next" className="p-4 text-3xl text-white" onClick={(e) => (e.stopPropagation(), setViewing((viewing + 1) % images.length))}>
            ›
          </button>
        </div>
      )}
    </div>
  );
}

/** The view of a thread's messages, given by the chat area that opens the forum (the forum does not reach back into it). */
export type ThreadMessagesView = ComponentType<{ thread: Pick<ForumPost, 'id' | 'channel_id'> }>;

export function PostView({ post, realmBase, threadMessages: ThreadMessages }: { post: ForumPost; realmBase: string | null; threadMessages: ThreadMessagesView }) {
  const rights = useChannelRights(post.channel_id);
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  // absent until the replies' first page has come
  const loaded = useMessageStore((s) => own(s.messagesByThread, post.id)?.length);
  const names = useMembersStore((s) => own(s.typingUsers, post.channel_id) ?? NO_NAMES);
  const self = useAuthStore((s) => s.user?.username ?? null);
  const replies = Math.max(post.reply_count, loaded ?? 0);
  const avatar = safeUrl(post.author_avatar, realmBase);

  // Escape goes back to the posts
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && !(e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement) && useThreadStore.getState().openPost(null);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="post-view" data-post-id={post.id}>
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4">
        <button type="button" title="Back to posts" aria-label="Back to posts" className="rounded px-2 hover:bg-bg-hover" onClick={() => useThreadStore.getState().openPost(null)}>
          ←
        </button>
        <span aria-hidden>💬</span>
        <h2 className="min-w-0 truncate font-semibold">{post.name}</h2>
      </header>
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto">
        {/* a long body scrolls in its own half, so the replies below it keep their room */}
        <article className="flex max-h-[50%] shrink-0 flex-col gap-2 overflow-y-auto border-b border-border p-4" data-testid="post-body">
          <div className="flex items-center gap-2 text-sm">
            {avatar ? <img src={avatar} alt="" className="h-8 w-8 rounded-full" /> : <span className="h-8 w-8 rounded-full bg-bg-hover" />}
            <span className="font-semibold">{post.author_display_name || post.author_username}</span>
            <span className="text-xs text-text-hint">{formatMessageTime(post.created_at, timeFormat)}</span>
          </div>
          <h3 className="text-xl font-bold">{post.name}</h3>
          <MessageText text={post.preview_content} allowLinks allowEmbeds={false} attachments={post.body_attachments ?? []} realmBase={realmBase} />
          <AttachmentStrip post={post} realmBase={realmBase} />
          <p className="text-xs text-text-hint" data-testid="reply-count">
            {replies} {replies === 1 ? 'reply' : 'replies'}
          </p>
        </article>
        {loaded === 0 && <p className="p-4 text-sm text-text-hint">No replies yet.</p>}
        <ThreadMessages thread={post} />
      </div>
      <div className="h-5 shrink-0 px-4 text-xs text-text-hint" data-testid="typing-line">
        {typingText(names, self)}
      </div>
      {rights.canSend ? <Composer channelId={post.channel_id} threadId={post.id} inPost /> : <ReactionPicker channelId={post.channel_id} threadId={post.id} />}
    </div>
  );
}
