import type { PinnedItem } from '../../pins';
import { useAuthStore } from '../../auth/store';
import { useChannelStore } from '../../channels/store';
import { useServerStore } from '../../realms/store';
import { useGroupChatStore } from '../../dms/groups';
import { openConversation } from '../dms';

/**
 * Opens what a pin points at. A direct chat opens in the home hub (the hub
 * follows the conversation view); a group goes home to its tab. A channel: a
 * local account selects it; a central account switches to its realm first
 * (and stops when the switch is refused), then selects it, or marks it to be
 * selected once the realm's channel list has it.
 */
export async function openPin(item: PinnedItem, showHomeTab: (tab: 'groupChats') => void): Promise<void> {
  const central = useAuthStore.getState().user?.accountType === 'central';
  if (item.type === 'dm') {
    await openConversation({ userId: item.otherUserId, username: item.username, avatar: item.avatar });
    return;
  }
  if (item.type === 'group') {
    if (central && useServerStore.getState().activeServerUrl) useServerStore.getState().goHome();
    showHomeTab('groupChats');
    await useGroupChatStore.getState().selectGroup(item.groupId);
    return;
  }
  const channels = useChannelStore.getState();
  if (!central) {
    channels.setActiveChannel(item.channelId);
    return;
  }
  if (useServerStore.getState().activeServerUrl !== item.serverUrl) {
    await useServerStore.getState().switchServer(item.serverUrl);
    if (useServerStore.getState().activeServerUrl !== item.serverUrl) return;
  }
  const now = useChannelStore.getState();
  if (now.channels.some((c) => c.id === item.channelId)) now.setActiveChannel(item.channelId);
  else {
    now.setPendingActiveChannel(item.channelId);
    void now.fetchChannels();
  }
}
