export { EditChannelModal } from '../../channels/lazy';
