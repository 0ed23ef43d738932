// The channel dialogs, loaded on demand by the layout's dialog table.
export { CreateCategoryModal, CreateChannelModal, DeleteCategoryDialog, DeleteChannelDialog } from './ChannelDialogs';
export { EditCategoryModal } from './EditCategoryModal';
export { EditChannelModal } from './EditChannelModal';
