/** Where an element of `size` placed at `at` starts so that it stays inside `room`, `margin` from its edges. */
export function placeInside(at: number, size: number, room: number, margin = 8): number {
  return Math.max(margin, Math.min(at, room - size - margin));
}

/**
 * A ref for a fixed menu or pop-over placed at (x, y): once drawn it is moved
 * back inside the window when it would stick out past an edge.
 */
export function insideWindowAt(x: number, y: number, margin = 8) {
  return (el: HTMLElement | null) => {
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    el.style.left = `${placeInside(x, width, window.innerWidth, margin)}px`;
    el.style.top = `${placeInside(y, height, window.innerHeight, margin)}px`;
  };
}
