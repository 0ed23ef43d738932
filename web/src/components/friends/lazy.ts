// Parts of friends loaded on demand: the "friends" dialog.
export { FriendsModal } from './FriendsModal';
