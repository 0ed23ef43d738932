import type { ReactNode } from 'react';

/** The footer of a dialog: its buttons on the right, the dismissing one (Close, Cancel, ...) first. */
export function DialogActions({ children }: { children: ReactNode }) {
  return <div className="mt-4 flex justify-end gap-2">{children}</div>;
}
