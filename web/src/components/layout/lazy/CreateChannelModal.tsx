export { CreateChannelModal } from '../../channels/ChannelDialogs';
