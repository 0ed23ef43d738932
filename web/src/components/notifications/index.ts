// What other areas use from the notification feed.
export { NotificationBadge, NotificationList } from './NotificationList';
export { selectMentionsByRealm, selectUnreadNotificationCount, useNotificationStore } from '../../notifications/store';
