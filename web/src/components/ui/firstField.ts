const FIELD = 'input:not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not([type="range"]):not([type="file"]):not([disabled]):not([readonly]), textarea:not([disabled]):not([readonly]), select:not([disabled])';

/** The first field a user types into or picks from inside `root`, leaving out ones not shown. */
export function firstFieldOf(root: ParentNode): HTMLElement | null {
  for (const el of root.querySelectorAll<HTMLElement>(FIELD)) {
    if (el.getClientRects().length > 0) return el;
  }
  return null;
}

/**
 * Puts the focus on the first field inside `root`, now or as soon as one is
 * drawn (a form that loads its data first), unless the user or a field's own
 * autofocus has put it inside already. Gives up after `waitMs`; answers the
 * function that stops waiting.
 */
export function focusFirstField(root: HTMLElement, waitMs = 2000): () => void {
  const tryFocus = (): boolean => {
    if (root.contains(document.activeElement) && document.activeElement !== root) return true;
    const field = firstFieldOf(root);
    if (!field) return false;
    field.focus();
    return true;
  };
  if (tryFocus()) return () => {};
  const observer = new MutationObserver(() => {
    if (tryFocus()) stop();
  });
  const timer = setTimeout(() => stop(), waitMs);
  const stop = () => {
    observer.disconnect();
    clearTimeout(timer);
  };
  observer.observe(root, { childList: true, subtree: true });
  return stop;
}
