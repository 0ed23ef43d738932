import { realmInView } from '../realms/port';
import { useChannelStore } from './store';

/** A channel's read mark goes to the realm at most this often; a mark asked meanwhile is sent when it ends. */
export const READ_MARK_INTERVAL_MS = 1_000;

// Per realm and channel: when its mark was last sent, and the mark waiting to be sent.
const marks = new Map<string, { sentAt: number; timer: ReturnType<typeof setTimeout> | null }>();

function send(channelId: string): void {
  void useChannelStore.getState().setChannelPrefs(channelId, { lastReadAt: Math.floor(Date.now() / 1000) }).catch(() => {});
}

/** Clears the channel's counts and sends its read mark, the time now in seconds (a failed request is ignored). */
export function markChannelRead(channelId: string): void {
  useChannelStore.getState().resetCounts(channelId);
  const key = `${realmInView() ?? ''}\u0000${channelId}`;
  const mark = marks.get(key);
  if (mark?.timer) clearTimeout(mark.timer);
  marks.set(key, { sentAt: Date.now(), timer: null });
  send(channelId);
}

/**
 * The same for messages read as they arrive (the open channel at its bottom):
 * in a busy channel the marks are spaced, the first at once, later ones at most
 * once a second, the last one always.
 */
export function markChannelReadSoon(channelId: string): void {
  useChannelStore.getState().resetCounts(channelId);
  const realm = realmInView();
  const key = `${realm ?? ''}\u0000${channelId}`;
  const now = Date.now();
  const mark = marks.get(key);
  if (!mark || now - mark.sentAt >= READ_MARK_INTERVAL_MS) {
    marks.set(key, { sentAt: now, timer: mark?.timer ?? null });
    send(channelId);
    return;
  }
  if (mark.timer) return;
  mark.timer = setTimeout(() => {
    mark.timer = null;
    mark.sentAt = Date.now();
    // a realm left meanwhile gets no mark of it
    if (realmInView() === realm) send(channelId);
  }, READ_MARK_INTERVAL_MS - (now - mark.sentAt));
}

/** Forgets the spacing of read marks and drops the waiting ones (signing out, tests). */
export function resetReadMarks(): void {
  for (const m of marks.values()) if (m.timer) clearTimeout(m.timer);
  marks.clear();
}
