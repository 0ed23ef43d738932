import { lazy, Suspense, type ReactNode } from 'react';
import { usePinnedItemsStore } from '../../pins';

// The bar and its drag-and-drop load once there is something pinned.
const Taskbar = lazy(() => import('./Taskbar'));

/**
 * The outer frame of the layout: the taskbar of pinned items docked to one edge
 * around the rest (not in mobile view). The rest keeps its place in the tree
 * whether the bar shows or not, so nothing in it starts over when a first pin
 * is added or the bar moves.
 */
export function TaskbarDock({ enabled, onHomeTab, children }: { enabled: boolean; onHomeTab: (tab: 'groupChats') => void; children: ReactNode }) {
  const side = usePinnedItemsStore((s) => s.dockSide);
  const shown = usePinnedItemsStore((s) => s.pinnedItems.length > 0) && enabled;
  const direction = side === 'bottom' ? 'flex-col' : side === 'top' ? 'flex-col-reverse' : side === 'right' ? 'flex-row' : 'flex-row-reverse';
  return (
    <div className={`flex h-full ${direction}`} data-testid="taskbar-dock" data-side={side}>
      <div className="relative min-h-0 min-w-0 flex-1">{children}</div>
      {shown && (
        <Suspense fallback={null}>
          <Taskbar onHomeTab={onHomeTab} />
        </Suspense>
      )}
    </div>
  );
}
