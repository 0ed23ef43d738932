// What other areas use from the notification feed.
export { NotificationList } from './NotificationList';
export { selectMentionsByRealm, useNotificationStore } from '../../notifications/store';
