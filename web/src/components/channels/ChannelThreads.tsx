import { create } from 'zustand';
import { useChannelStore, type RealmChannel } from '../../channels/store';
import { useThreadStore, type RealmThread } from '../../messages/threads';
import { own } from '../../lib/own';

// A channel's threads under its row in the sidebar, and the toggle on the
// row that hides them (per channel, for this session).

const NO_THREADS: readonly RealmThread[] = [];

const useHiddenThreads = create<{ hidden: Record<string, boolean>; toggle: (channelId: string) => void }>()((set) => ({
  hidden: {},
  toggle: (channelId) => set((s) => ({ hidden: { ...s.hidden, [channelId]: !own(s.hidden, channelId) } })),
}));

const useThreadsOf = (channel: RealmChannel) =>
  useThreadStore((s) => (channel.type === 'forum' ? NO_THREADS : (own(s.threadsByChannel, channel.id) ?? NO_THREADS)));

/** "v" while the channel's threads show, ">" while hidden; nothing for a channel without threads. */
export function ThreadToggle({ channel }: { channel: RealmChannel }) {
  const threads = useThreadsOf(channel);
  const hidden = useHiddenThreads((s) => own(s.hidden, channel.id) ?? false);
  if (threads.length === 0) return null;
  const label = hidden ? 'Show threads' : 'Hide threads';
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-expanded={!hidden}
      data-testid={`thread-toggle-${channel.id}`}
      className="shrink-0 rounded px-1 text-xs text-text-hint hover:text-text-primary"
      onClick={() => useHiddenThreads.getState().toggle(channel.id)}
    >
      {hidden ? '>' : 'v'}
    </button>
  );
}

export function ThreadRows({ channel }: { channel: RealmChannel }) {
  const threads = useThreadsOf(channel);
  const hidden = useHiddenThreads((s) => own(s.hidden, channel.id) ?? false);
  const activeId = useThreadStore((s) => s.activeThreadId);
  if (threads.length === 0 || hidden) return null;
  const openThread = (thread: RealmThread) => {
    // opening the channel closes any thread, so the channel goes first
    useChannelStore.getState().setActiveChannel(thread.channel_id);
    useThreadStore.getState().setActiveThread(thread);
  };
  return (
    <ul data-testid={`thread-rows-${channel.id}`} className="ml-6">
      {threads.map((t) => (
        <li key={t.id}>
          <button
            type="button"
            data-testid={`thread-row-${t.id}`}
            aria-current={t.id === activeId ? 'true' : undefined}
            onClick={() => openThread(t)}
            className={`w-full truncate rounded px-2 py-0.5 text-left text-xs ${t.id === activeId ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
          >
            {'↳ '}
            {t.name}
          </button>
        </li>
      ))}
    </ul>
  );
}
