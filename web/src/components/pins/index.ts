// What other areas use from the pins: the row buttons, the confirmation and the dock around the layout.
export { PinToggle } from './PinToggle';
export { PinConfirmDialog } from './PinConfirmDialog';
export { TaskbarDock } from './TaskbarDock';
