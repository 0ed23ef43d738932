export { KeybindsDialog } from './KeybindsDialog';
