export { DeleteCategoryDialog } from '../../channels/ChannelDialogs';
