export { Button, buttonClassName, type ButtonProps, type ButtonSize, type ButtonVariant } from './Button';
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { Input, inputIdFromLabel, type InputProps } from './Input';
export { Modal, type ModalProps } from './Modal';
export { Spinner, type SpinnerSize } from './Spinner';
export { useAsyncAction } from './useAsyncAction';
export { FormError } from './FormError';
export { DialogActions } from './DialogActions';
