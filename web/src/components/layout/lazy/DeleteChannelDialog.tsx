export { DeleteChannelDialog } from '../../channels/ChannelDialogs';
