export { EditCategoryModal } from '../../channels/lazy';
