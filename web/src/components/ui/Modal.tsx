import { lazy, Suspense, useState, type ReactNode } from 'react';

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  /** extra classes for the panel (for example a wider max-width) */
  className?: string;
  /** extra classes for the scrolling body */
  bodyClassName?: string;
  /** the overlay's stacking layer; a dialog opened from the media viewer sits above it */
  layerClassName?: string;
}

// The frame and its animation engine load with the first dialog that opens:
// no page needs them for its first paint.
const ModalFrame = lazy(() => import('./ModalFrame'));

/** The dialog frame: backdrop, panel with a title and "×", closed by Escape, the backdrop or "×". */
export function Modal(props: ModalProps) {
  // once opened, the frame stays mounted so that closing can play its way out
  const [opened, setOpened] = useState(props.open);
  if (props.open && !opened) setOpened(true);
  if (!opened) return null;
  return (
    <Suspense fallback={null}>
      <ModalFrame {...props} />
    </Suspense>
  );
}
