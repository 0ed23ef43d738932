import { useEffect, useId, useRef } from 'react';
import { focusFirstField } from './firstField';
import { createPortal } from 'react-dom';
import { AnimatePresence, MotionConfig, motion } from 'motion/react';
import { motionTimingsOf } from '../../lib/motion';
import { useSettingsStore } from '../../settings/store';
import type { ModalProps } from './Modal';

/** The dialog frame: backdrop, panel with a title and "×", closed by Escape, the backdrop or "×". */
export default function ModalFrame({ open, onClose, title, children, className = '', bodyClassName = '', layerClassName = 'z-50' }: ModalProps) {
  const titleId = useId();
  const timings = motionTimingsOf(useSettingsStore((s) => s.motionIntensity));
  const panel = useRef<HTMLDivElement>(null);

  // the first field of the dialog's form has focus when it opens (also when the form arrives a moment later)
  useEffect(() => {
    if (!open || !panel.current) return;
    return focusFirstField(panel.current);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose]);

  // Animations follow the system's reduced-motion choice.
  return createPortal(
    <MotionConfig reducedMotion="user">
      <AnimatePresence>
      {open && (
        <motion.div
          key="modal"
          className={`fixed inset-0 ${layerClassName} flex items-center justify-center bg-black/60 p-4`}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: timings.fade }}
          onMouseDown={(event) => {
            if (event.target === event.currentTarget) onClose();
          }}
        >
          <motion.div
            ref={panel}
            role="dialog"
            aria-modal="true"
            aria-labelledby={titleId}
            className={`flex max-h-[calc(100vh-2rem)] w-full max-w-lg flex-col rounded-lg border border-border bg-bg-elevated text-text-primary shadow-xl ${className}`}
            initial={{ opacity: 0, scale: 0.96, y: 8 }}
            animate={{ opacity: 1, scale: 1, y: 0 }}
            exit={{ opacity: 0, scale: 0.96, y: 8 }}
            transition={{ duration: timings.panel }}
          >
            <div className="flex items-center justify-between gap-4 border-b border-border px-5 py-3">
              <h2 id={titleId} className="text-lg font-semibold">
                {title}
              </h2>
              <button
                type="button"
                aria-label="Close"
                onClick={onClose}
                className="rounded px-2 text-2xl leading-none text-text-hint hover:bg-bg-hover hover:text-text-primary"
              >
                ×
              </button>
            </div>
            <div className={`overflow-y-auto px-5 py-4 ${bodyClassName}`}>{children}</div>
          </motion.div>
        </motion.div>
      )}
      </AnimatePresence>
    </MotionConfig>,
    document.body,
  );
}
