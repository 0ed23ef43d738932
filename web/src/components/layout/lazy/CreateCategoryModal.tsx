import { LazyDialogSlot } from './LazyDialogSlot';

export function CreateCategoryModal() {
  return <LazyDialogSlot id="createCategory" title="Create Category" />;
}
