// Drag-and-drop for lists (the realm rail, the channel list): sensors, drop
// targets and handles on dnd-kit. Its own area so the pages that never drag do
// not load it.
export { dataOf, dropTargetOf, inUpperHalf, listCollisions, useDragHandle, useListSensors, type Accepts, type DropTarget } from './dragAndDrop';
