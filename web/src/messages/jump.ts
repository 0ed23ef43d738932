import { own } from '../lib/own';
import { useMessageStore } from './realm';

// Bringing an older message of a channel into its loaded list before a jump:
// the list is paged back from its oldest message, one page after the other,
// so no gap is left between the target and the messages already shown.

/** Pages at most this far back for one jump (50 messages a page). */
export const JUMP_MAX_PAGES = 100;

const listOf = (channelId: string) => own(useMessageStore.getState().messagesByChannel, channelId) ?? [];

/** Resolves once no page of the channel is loading. */
function pageLoaded(channelId: string): Promise<void> {
  if (!own(useMessageStore.getState().loadingMore, channelId)) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useMessageStore.subscribe((s) => {
      if (own(s.loadingMore, channelId)) return;
      stop();
      resolve();
    });
  });
}

/** Pages the channel's history back until `messageId` is loaded; answers whether it is. */
export async function loadUntilMessage(channelId: string, messageId: string, maxPages = JUMP_MAX_PAGES): Promise<boolean> {
  const loaded = () => listOf(channelId).some((m) => m.id === messageId);
  for (let page = 0; page <= maxPages; page += 1) {
    await pageLoaded(channelId);
    if (loaded()) return true;
    const s = useMessageStore.getState();
    const list = listOf(channelId);
    if (list.length > 0 && own(s.hasMore, channelId) === false) return false;
    const oldest = list.find((m) => m.status === undefined) ?? list[0];
    const before = list.length;
    await s.fetchMessages(channelId, oldest?.created_at);
    if (listOf(channelId).length <= before && !loaded() && own(useMessageStore.getState().loadingMore, channelId) !== true) return false;
  }
  return loaded();
}
