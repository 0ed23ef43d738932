export { CreateCategoryModal } from '../../channels/ChannelDialogs';
