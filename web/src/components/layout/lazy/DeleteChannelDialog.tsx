export { DeleteChannelDialog } from '../../channels/lazy';
