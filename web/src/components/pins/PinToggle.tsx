import type { MouseEvent } from 'react';
import { pinKey, usePinnedItemsStore, type PinnedItem } from '../../pins';

/** The pin button of a channel or chat row; Shift skips the confirmation. */
export function PinToggle({ item, className = '' }: { item: PinnedItem; className?: string }) {
  const pinned = usePinnedItemsStore((s) => s.pinnedItems.some((i) => pinKey(i) === pinKey(item)));
  const label = pinned ? 'Unpin from taskbar (Shift to skip confirmation)' : 'Pin to taskbar (Shift to skip confirmation)';
  const onClick = (e: MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
    usePinnedItemsStore.getState().requestTogglePin(item, e.shiftKey);
  };
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={pinned}
      data-testid="pin-toggle"
      onClick={onClick}
      className={`shrink-0 rounded px-1 text-xs ${pinned ? 'text-accent-ink' : 'text-text-hint opacity-60 hover:opacity-100'} ${className}`}
    >
      📌
    </button>
  );
}
