// Drag-and-drop for lists (the realm rail, the channel list, hand-ordered lists
// of the realm settings) on dnd-kit: sensors, drop targets, handles. Its own
// area, so the pages that never drag do not load it.
export { dataOf, dropTargetOf, inUpperHalf, listCollisions, useDragHandle, useListSensors, type Accepts } from './dragAndDrop';
export { SortableList } from './SortableList';
