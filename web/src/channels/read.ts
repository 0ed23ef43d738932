import { realmInView } from '../realms/port';
import { spacing } from '../lib/spacing';
import { useChannelStore } from './store';

/** A channel's read mark goes to the realm at most this often; a mark asked meanwhile is sent when it ends. */
export const READ_MARK_INTERVAL_MS = 1_000;

// Per realm and channel.
const marks = spacing(READ_MARK_INTERVAL_MS);

function send(channelId: string): void {
  void useChannelStore.getState().setChannelPrefs(channelId, { lastReadAt: Math.floor(Date.now() / 1000) }).catch(() => {});
}

/** Clears the channel's counts and sends its read mark, the time now in seconds (a failed request is ignored). */
export function markChannelRead(channelId: string): void {
  useChannelStore.getState().resetCounts(channelId);
  marks.now(`${realmInView() ?? ''}\u0000${channelId}`, () => send(channelId));
}

/**
 * The same for messages read as they arrive (the open channel at its bottom):
 * in a busy channel the marks are spaced, the first at once, later ones at most
 * once a second, the last one always.
 */
export function markChannelReadSoon(channelId: string): void {
  useChannelStore.getState().resetCounts(channelId);
  const realm = realmInView();
  // a realm left meanwhile gets no mark of it
  marks.soon(`${realm ?? ''}\u0000${channelId}`, () => {
    if (realmInView() === realm) send(channelId);
  });
}

/** Forgets the spacing of read marks and drops the waiting ones (signing out, tests). */
export function resetReadMarks(): void {
  marks.reset();
}
