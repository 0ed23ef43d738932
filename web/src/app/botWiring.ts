import { layoutServices } from '../components/layout/services';
import { listenBotEvents, useBotStore } from '../stores/botStore';
import { useChannelStore } from '../stores/channelStore';

// Bots while the main layout is mounted: their events on the realm in view,
// and the Bot DMs panel giving way when another channel opens.

export function installBotLayout(): () => void {
  const unlisten = listenBotEvents((event, handler) => layoutServices().onRealmEvent(event, handler));
  const unsubscribe = useChannelStore.subscribe((s, prev) => {
    if (s.activeChannelId !== prev.activeChannelId && useBotStore.getState().botDmsOpen) useBotStore.getState().closeBotDms();
  });
  return () => {
    unsubscribe();
    unlisten();
  };
}
