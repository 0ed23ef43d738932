export { CreateCategoryModal } from '../../channels/lazy';
