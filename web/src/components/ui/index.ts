export { Button, buttonClassName, type ButtonProps, type ButtonSize, type ButtonVariant } from './Button';
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { Input, inputIdFromLabel, type InputProps } from './Input';
export { Modal, type ModalProps } from './Modal';
export { Spinner, type SpinnerSize } from './Spinner';
export { useAsyncAction } from './useAsyncAction';
export { FormError } from './FormError';
export { DialogActions } from './DialogActions';
export { createLongPress, useLongPress, LONG_PRESS_MS, LONG_PRESS_SLOP_PX, type LongPress, type PressEnd, type PressPoint } from './useLongPress';
