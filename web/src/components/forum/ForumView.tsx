import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { safeUrl } from '../../lib/safeUrl';
import { own } from '../../lib/own';
import { useChannelRights } from '../../permissions';
import { encodeId, realmPort } from '../../realms/port';
import type { RealmChannel } from '../../channels/store';
import { useSettingsStore } from '../../settings/store';
import { useThreadStore, type ForumPost } from '../../messages/threads';
import { Button } from '../ui';
import { filterPosts, forcedLayout, forumTime, sortPosts, SORT_LABELS, type ForumLayout, type ForumSort } from './forumRules';
import { NewPostForm } from './NewPostForm';
import { PostList } from './PostList';
import { PostView, type ThreadMessagesView } from './PostView';

// A forum channel: its posts as a list or a gallery, sorted and searched,
// archived ones apart, the new post form, moderation on each card for those
// who manage posts, and the open post.

/** Archive, unarchive or delete a post, then the list again; the realm's refusal leaves the list as it is. */
async function moderate(post: ForumPost, action: 'archive' | 'unarchive' | 'delete'): Promise<void> {
  const port = realmPort();
  try {
    if (action === 'delete') await port.del(`/api/threads/${encodeId(post.id)}`);
    else await port.post(`/api/threads/${encodeId(post.id)}/${action}`);
  } catch {
    // the refetch shows what the realm holds
  }
  await useThreadStore.getState().fetchForumPosts(post.channel_id).catch(() => {});
}

const PostCard = memo(function PostCard({ post, layout, realmBase, canManage, now }: { post: ForumPost; layout: ForumLayout; realmBase: string | null; canManage: boolean; now: number }) {
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  const cover = safeUrl(post.cover_image, realmBase);
  const avatar = safeUrl(post.author_avatar, realmBase);
  const author = post.author_display_name || post.author_username;
  const open = () => useThreadStore.getState().openPost(post.id);
  const replies = `${post.reply_count} ${post.reply_count === 1 ? 'reply' : 'replies'}`;
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid={`post-card-${post.id}`}
      onClick={open}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
          e.preventDefault();
          open();
        }
      }}
      className={`cursor-pointer rounded-lg border border-border bg-bg-sidebar p-3 hover:bg-bg-hover ${layout === 'gallery' ? 'flex flex-col gap-2' : 'flex gap-3'}`}
    >
      {layout === 'gallery' ? (
        cover ? <img src={cover} alt="" className="aspect-video w-full rounded object-cover" data-testid="post-cover" /> : <div className="aspect-video w-full rounded bg-bg-hover" data-testid="post-cover-placeholder" />
      ) : (
        cover && <img src={cover} alt="" className="h-16 w-16 shrink-0 rounded object-cover" data-testid="post-cover" />
      )}
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex items-center gap-2">
          <h3 className="truncate font-semibold">{post.name}</h3>
          {post.archived && <span className="rounded bg-bg-hover px-1 text-[10px] uppercase">Archived</span>}
        </div>
        <p className="line-clamp-2 text-sm text-text-secondary">{post.preview_content}</p>
        <div className="flex flex-wrap items-center gap-1 text-xs text-text-hint">
          {avatar ? <img src={avatar} alt="" className="h-4 w-4 rounded-full" /> : null}
          <span>{author}</span>
          {layout === 'list' && (
            <>
              <span>·</span>
              <span>{forumTime(post.created_at, now, timeFormat)}</span>
              {post.last_message_at !== null && <span className="ml-2">{forumTime(post.last_message_at, now, timeFormat)}</span>}
            </>
          )}
          <span className="ml-auto">💬 {replies}</span>
        </div>
        {canManage && (
          <div className="flex gap-2 text-xs" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
            <button type="button" className="hover:underline" onClick={() => void moderate(post, post.archived ? 'unarchive' : 'archive')}>
              {post.archived ? 'Unarchive' : 'Archive'}
            </button>
            <button type="button" className="text-danger hover:underline" onClick={() => void moderate(post, 'delete')}>
              Delete
            </button>
          </div>
        )}
      </div>
    </div>
  );
});

const NO_POSTS: ForumPost[] | undefined = undefined;

export function ForumView({ channel, realmBase, threadMessages }: { channel: RealmChannel; realmBase: string | null; threadMessages: ThreadMessagesView }) {
  const posts = useThreadStore((s) => own(s.forumPostsByChannel, channel.id) ?? NO_POSTS);
  const openPostId = useThreadStore((s) => s.openPostId);
  const rights = useChannelRights(channel.id);
  const [query, setQuery] = useState('');
  const [sort, setSort] = useState<ForumSort>('latest');
  const [sortOpen, setSortOpen] = useState(false);
  const [chosen, setChosen] = useState<ForumLayout>('list');
  const [composing, setComposing] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  // the relative times move on every half minute
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(id);
  }, []);
  const forced = forcedLayout(channel.forum_layout);
  const layout = forced ?? chosen;

  useEffect(() => {
    void useThreadStore.getState().fetchForumPosts(channel.id).catch(() => {});
  }, [channel.id]);

  const shown = useMemo(() => sortPosts(filterPosts(posts ?? [], query), sort), [posts, query, sort]);
  const [open, archived] = useMemo(() => [shown.filter((p) => !p.archived), shown.filter((p) => p.archived)], [shown]);
  const openPost = openPostId ? (posts ?? []).find((p) => p.id === openPostId) : undefined;
  const scroller = useRef<HTMLDivElement>(null);
  const canManage = rights.canManagePosts;
  const renderPost = useCallback(
    (p: ForumPost) => <PostCard key={p.id} post={p} layout={layout} realmBase={realmBase} canManage={canManage} now={now} />,
    [layout, realmBase, canManage, now],
  );

  if (openPost) return <PostView key={openPost.id} post={openPost} realmBase={realmBase} threadMessages={threadMessages} />;

  const startPost = () => rights.canCreatePosts && setComposing(true);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="forum-view" data-channel-id={channel.id}>
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4">
        <span aria-hidden>💬</span>
        <h2 className="min-w-0 truncate font-semibold" data-testid="channel-title">
          {channel.name}
        </h2>
      </header>
      <div className="flex flex-wrap items-center gap-2 p-4">
        <input
          aria-label="Search or create a post..."
          placeholder="Search or create a post..."
          className="min-w-[12rem] flex-1 rounded bg-bg-input px-2 py-1 text-sm"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && !query.trim() && startPost()}
        />
        <div className="relative">
          <Button variant="secondary" onClick={() => setSortOpen((o) => !o)} aria-expanded={sortOpen}>
            Sort & View
          </Button>
          {sortOpen && (
            <div role="menu" className="absolute right-0 z-20 mt-1 flex w-44 flex-col rounded border border-border bg-bg-elevated p-1 shadow-lg">
              <p className="px-2 py-1 text-[10px] font-bold uppercase text-text-hint">Sort by</p>
              {SORT_LABELS.map(([value, label]) => (
                <button
                  key={value}
                  type="button"
                  role="menuitemradio"
                  aria-checked={sort === value}
                  className={`rounded px-2 py-1 text-left text-sm hover:bg-bg-hover ${sort === value ? 'font-semibold' : ''}`}
                  onClick={() => {
                    setSort(value);
                    setSortOpen(false);
                  }}
                >
                  {label}
                </button>
              ))}
            </div>
          )}
        </div>
        {forced === null && (
          <div className="flex gap-1" data-testid="layout-toggle">
            <button type="button" aria-pressed={layout === 'list'} title="List view" aria-label="List view" className="rounded px-2 hover:bg-bg-hover" onClick={() => setChosen('list')}>
              ☰
            </button>
            <button type="button" aria-pressed={layout === 'gallery'} title="Gallery view" aria-label="Gallery view" className="rounded px-2 hover:bg-bg-hover" onClick={() => setChosen('gallery')}>
              ▦
            </button>
          </div>
        )}
        {rights.canCreatePosts && <Button onClick={() => setComposing(true)}>New Post</Button>}
      </div>
      {composing && (
        <div className="max-h-[60%] shrink-0 overflow-y-auto px-4 pb-2">
          <NewPostForm channelId={channel.id} onDone={() => setComposing(false)} onCancel={() => setComposing(false)} />
        </div>
      )}
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto px-4 pb-4" data-testid="forum-scroller">
        {posts === undefined ? (
          <p className="p-4 text-text-hint">Loading...</p>
        ) : posts.length === 0 && rights.canManagePosts && !dismissed ? (
          <div className="mt-4 flex flex-col gap-3 rounded-lg border border-border p-4" data-testid="forum-get-started">
            <div className="flex items-center justify-between">
              <h3 className="font-semibold">Get Started</h3>
              <span className="text-xs text-text-hint">Only moderators can see this</span>
              <button type="button" aria-label="Dismiss" onClick={() => setDismissed(true)}>
                ×
              </button>
            </div>
            <div>
              <p className="font-semibold">Set up permissions</p>
              <p className="text-sm text-text-hint">Configure who can post and reply in this forum.</p>
            </div>
            <button type="button" className="text-left" onClick={startPost}>
              <p className="font-semibold">Make the first post!</p>
              <p className="text-sm text-text-hint">Start the conversation and get things going.</p>
            </button>
          </div>
        ) : open.length === 0 && archived.length === 0 ? (
          <div className="mt-8 flex flex-col items-center gap-2 text-center text-text-hint" data-testid="forum-empty">
            {query.trim() ? (
              <p>No posts match your search.</p>
            ) : (
              <>
                <p className="font-semibold">Be the first to start the conversation!</p>
                <p>What do you want to post about in #{channel.name}?</p>
                {rights.canCreatePosts && <Button onClick={startPost}>See Examples</Button>}
              </>
            )}
          </div>
        ) : (
          <PostList open={open} archived={archived} layout={layout} scroller={scroller} renderPost={renderPost} />
        )}
      </div>
    </div>
  );
}
