// What other areas use from friends.
export { FriendList } from './FriendList';
export { AddFriendForm, PendingLists, StoreError } from './parts';
