import { useEffect } from 'react';
import { insideWindowAt } from '../ui';

// A context menu at the pointer: closed by any click, Escape or the window
// event "closeContextMenus". The sidebar keeps one open at a time.

export interface MenuItem {
  label: string;
  /** the click that chose the item (Shift held, ...) */
  onSelect: (event: React.MouseEvent) => void;
  danger?: boolean;
}

export function ContextMenu({ x, y, items, onClose }: { x: number; y: number; items: MenuItem[]; onClose: () => void }) {
  useEffect(() => {
    const close = () => onClose();
    // Only a click that began after the menu opened closes it: the release of
    // the press that opened it (which some input paths report as a click) does not.
    let pressed = false;
    const onPress = () => void (pressed = true);
    const onClick = () => {
      if (pressed) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      pressed = true;
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('click', onClick);
    window.addEventListener('keydown', onKey);
    window.addEventListener('closeContextMenus', close);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('click', onClick);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('closeContextMenus', close);
    };
  }, [onClose]);
  return (
    <div role="menu" className="fixed z-50 min-w-44 rounded border border-border bg-bg-elevated p-1 text-sm shadow-lg" ref={insideWindowAt(x, y)} style={{ left: x, top: y }} onContextMenu={(e) => e.preventDefault()}>
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          className={`block w-full rounded px-2 py-1 text-left hover:bg-bg-hover ${item.danger ? 'text-danger' : ''}`}
          onClick={(e) => {
            item.onSelect(e);
            onClose();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
