import { useChannelStore } from './channelStore';

/** Clears the channel's counts and sends its read mark, the time now in seconds (a failed request is ignored). */
export function markChannelRead(channelId: string): void {
  const channels = useChannelStore.getState();
  channels.resetCounts(channelId);
  void channels.setChannelPrefs(channelId, { lastReadAt: Math.floor(Date.now() / 1000) }).catch(() => {});
}
