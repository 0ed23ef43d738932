export { DeleteCategoryDialog } from '../../channels/lazy';
