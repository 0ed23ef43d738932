import { useBotStore } from '../../bots/store';
import { useChannelStore } from '../../channels/store';

// Bots while the main layout is mounted: the Bot DMs panel gives way when
// another channel opens.

export function installBotLayout(): () => void {
  const unsubscribe = useChannelStore.subscribe((s, prev) => {
    if (s.activeChannelId !== prev.activeChannelId && useBotStore.getState().botDmsOpen) useBotStore.getState().closeBotDms();
  });
  return unsubscribe;
}
