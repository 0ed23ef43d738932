import { LazyDialogSlot } from './LazyDialogSlot';

export function ViewAsRoleModal() {
  return <LazyDialogSlot id="viewRoleAs" title="View Server As Role" />;
}
