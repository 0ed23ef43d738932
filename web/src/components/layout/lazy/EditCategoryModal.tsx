import { LazyDialogSlot } from './LazyDialogSlot';

export function EditCategoryModal() {
  return <LazyDialogSlot id="editCategory" title="Edit Category" />;
}
