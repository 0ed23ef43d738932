// The "friends" dialog's chunk.
export { FriendsModal } from '../../friends/lazy';
