import { LazyDialogSlot } from './LazyDialogSlot';

export function DeleteCategoryDialog() {
  return <LazyDialogSlot id="deleteCategory" title="Delete Category" />;
}
