export { CreateChannelModal } from '../../channels/lazy';
