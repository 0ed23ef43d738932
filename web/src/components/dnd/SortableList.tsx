import { DndContext, KeyboardSensor, MouseSensor, TouchSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, arrayMove, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import type { ReactNode } from 'react';

// A short list put in order by hand: each item is dragged by its handle
// (mouse, a held touch, or Space and the arrows), so the controls inside it
// stay usable.

export interface SortableListProps<T> {
  items: readonly T[];
  idOf: (item: T) => string;
  /** the whole list in its new order */
  onReorder: (next: T[]) => void;
  /** draws one item; `handle` goes on the element that is picked up */
  children: (item: T, handle: ReactNode, index: number) => ReactNode;
}

/** The list in its new order after a drop, or null when nothing moved. */
export function reorderAfterDrop<T>(items: readonly T[], idOf: (item: T) => string, from: string, to: string | null): T[] | null {
  if (to === null || from === to) return null;
  const a = items.findIndex((x) => idOf(x) === from);
  const b = items.findIndex((x) => idOf(x) === to);
  if (a < 0 || b < 0) return null;
  return arrayMove([...items], a, b);
}

export function SortableList<T>({ items, idOf, onReorder, children }: SortableListProps<T>) {
  const sensors = useSensors(
    useSensor(MouseSensor, { activationConstraint: { distance: 5 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 250, tolerance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = (event: DragEndEvent) => {
    const next = reorderAfterDrop(items, idOf, String(event.active.id), event.over ? String(event.over.id) : null);
    if (next) onReorder(next);
  };
  return (
    <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
      <SortableContext items={items.map(idOf)} strategy={verticalListSortingStrategy}>
        {items.map((item, index) => (
          <SortableItem key={idOf(item)} id={idOf(item)} handleLabel={`Drag to reorder (${index + 1})`}>
            {(handle) => children(item, handle, index)}
          </SortableItem>
        ))}
      </SortableContext>
    </DndContext>
  );
}

function SortableItem({ id, handleLabel, children }: { id: string; handleLabel: string; children: (handle: ReactNode) => ReactNode }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id });
  const handle = (
    <button type="button" ref={setActivatorNodeRef} aria-label={handleLabel} className="cursor-grab touch-none px-1 text-text-hint" {...attributes} {...listeners}>
      ⠿
    </button>
  );
  return (
    <div ref={setNodeRef} style={{ transform: CSS.Translate.toString(transform), transition, position: 'relative', zIndex: isDragging ? 20 : undefined }} data-sortable-id={id}>
      {children(handle)}
    </div>
  );
}
