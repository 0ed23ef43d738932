import { OngoingVoiceCalls } from '../components/calls';
import { setHomeHubParts } from '../components/home';
import { NotificationList, selectUnreadNotificationCount, useNotificationStore } from '../components/notifications';

// The home hub's places that other features fill: the notification feed and
// its count, and the ongoing group calls.
export function installHomeHubParts(): () => void {
  return setHomeHubParts({
    notificationCount: {
      get: () => selectUnreadNotificationCount(useNotificationStore.getState()),
      subscribe: (onChange) => useNotificationStore.subscribe(onChange),
    },
    refreshNotifications: () => void useNotificationStore.getState().refresh(),
    NotificationsPanel: NotificationList,
    OngoingCalls: OngoingVoiceCalls,
  });
}
