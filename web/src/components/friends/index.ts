// What other areas use from friends.
export { FriendList } from './FriendList';
export { AddFriendForm, FriendAvatar, PendingLists, StoreError, messageFriend } from './parts';
export { useFriendsStore } from '../../friends/store';
