import {
  KeyboardSensor,
  MouseSensor,
  TouchSensor,
  closestCenter,
  getClientRect,
  pointerWithin,
  useDraggable,
  useSensor,
  useSensors,
  type ClientRect,
  type CollisionDetection,
  type DataRef,
  type DragEndEvent,
  type DragMoveEvent,
  type DroppableContainer,
  type KeyboardCoordinateGetter,
  type UniqueIdentifier,
} from '@dnd-kit/core';
import { CSS, getEventCoordinates } from '@dnd-kit/utilities';
import { useCallback, type CSSProperties } from 'react';

// Drag and drop of the app's hand-ordered lists (the realm rail, the channel
// list): mouse, touch (a short hold first, so a swipe still scrolls) and
// keyboard (Space or Enter picks up, the arrows step from target to target,
// Space or Enter drops, Escape cancels).

type Data = Record<string, unknown> | undefined;

/** Which drop targets a dragged item may land on. */
export type Accepts = (dragged: Data, target: Data) => boolean;

const MOUSE_START_PX = 5;
const TOUCH_HOLD_MS = 250;
const TOUCH_TOLERANCE_PX = 5;

/**
 * Arrow up/down moves the dragged item onto the nearest accepted target
 * above or below it.
 */
function steppingKeyboard(accepts: Accepts): KeyboardCoordinateGetter {
  return (event, { currentCoordinates, context }) => {
    if (event.code !== 'ArrowUp' && event.code !== 'ArrowDown') return undefined;
    event.preventDefault();
    const { active, activeNode, droppableRects, droppableContainers } = context;
    // Right after pick-up the rects may not be measured yet: measure the nodes then.
    const collisionRect = context.collisionRect ?? (activeNode ? getClientRect(activeNode) : null);
    if (!active || !collisionRect) return undefined;
    const up = event.code === 'ArrowUp';
    let best: { rect: ClientRect; dy: number } | null = null;
    for (const entry of droppableContainers.getEnabled()) {
      if (!accepts(active.data.current, entry.data.current)) continue;
      const rect = droppableRects.get(entry.id) ?? (entry.node.current ? getClientRect(entry.node.current) : null);
      if (!rect) continue;
      const dy = rect.top - collisionRect.top;
      if (up ? dy >= -0.5 : dy <= 0.5) continue;
      if (!best || Math.abs(dy) < Math.abs(best.dy)) best = { rect, dy };
    }
    if (!best) return undefined;
    return { x: currentCoordinates.x + (best.rect.left - collisionRect.left), y: currentCoordinates.y + best.dy };
  };
}

/** Mouse, touch and keyboard sensors for a list whose targets are chosen by `accepts`. */
export function useListSensors(accepts: Accepts) {
  return useSensors(
    useSensor(MouseSensor, { activationConstraint: { distance: MOUSE_START_PX } }),
    useSensor(TouchSensor, { activationConstraint: { delay: TOUCH_HOLD_MS, tolerance: TOUCH_TOLERANCE_PX } }),
    useSensor(KeyboardSensor, { coordinateGetter: steppingKeyboard(accepts) }),
  );
}

/**
 * The accepted target under the pointer (the innermost: `rank` orders nested
 * ones, lower first); for the keyboard, the accepted target nearest the
 * dragged item.
 */
export function listCollisions(accepts: Accepts, rank: (target: Data) => number = () => 0): CollisionDetection {
  return (args) => {
    const dragged = args.active.data.current;
    const droppableContainers = args.droppableContainers.filter((c) => accepts(dragged, c.data.current));
    if (!args.pointerCoordinates) return closestCenter({ ...args, droppableContainers });
    const rankOf = (id: UniqueIdentifier) => rank(droppableContainers.find((c) => c.id === id)?.data.current);
    return pointerWithin({ ...args, droppableContainers }).sort((a, b) => rankOf(a.id) - rankOf(b.id));
  };
}

/** The target under the dragged item, with its data and its rect. */
export interface DropTarget<T> {
  data: T | undefined;
  rect: ClientRect;
}

/**
 * The target under the dragged item now. Taken from the event's collisions:
 * the `over` of a move event can lag one step behind (it is read before the
 * new target is taken), which the keyboard's quick steps show.
 */
export function dropTargetOf<T>(event: DragMoveEvent | DragEndEvent): DropTarget<T> | null {
  const container = (event.collisions?.[0]?.data as { droppableContainer?: DroppableContainer } | undefined)?.droppableContainer;
  const rect = container?.rect.current ?? null;
  if (container && rect) return { data: container.data.current as T | undefined, rect };
  return event.over ? { data: event.over.data.current as T | undefined, rect: event.over.rect } : null;
}

/**
 * Whether the drop falls in the upper half of the target: by the pointer for
 * mouse and touch; for the keyboard, by the way the item went (up: before).
 */
export function inUpperHalf(event: DragMoveEvent | DragEndEvent, rect: ClientRect): boolean {
  const start = getEventCoordinates(event.activatorEvent);
  if (!start) return event.delta.y < 0;
  return start.y + event.delta.y < rect.top + rect.height / 2;
}

export const dataOf = <T>(ref: DataRef | undefined): T | undefined => ref?.current as T | undefined;

/**
 * A drag handle: the element that is picked up (a wrapper around the item's
 * own controls, so their clicks and keys stay theirs). It keeps its own role.
 */
export function useDragHandle(id: string, data: Record<string, unknown>, disabled = false) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, isDragging } = useDraggable({ id, data, disabled });
  const { role: _role, 'aria-pressed': _pressed, ...rest } = attributes;
  void _role;
  void _pressed;
  const style: CSSProperties | undefined = transform ? { transform: CSS.Translate.toString(transform), position: 'relative', zIndex: 20 } : undefined;
  return {
    /** sets the handle's element; it is also the activator, so keys pressed in the controls inside it stay theirs */
    attach: useCallback(
      (el: HTMLElement | null) => {
        setNodeRef(el);
        setActivatorNodeRef(el);
      },
      [setNodeRef, setActivatorNodeRef],
    ),
    isDragging,
    handleProps: disabled ? {} : { ...rest, ...listeners },
    style,
  };
}
