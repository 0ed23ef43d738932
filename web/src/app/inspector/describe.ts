// What the debug hover inspector says about the element under the pointer.
// Plain functions over a small view of an element, so they run without a page.

/** The parts of an element the inspector reads. */
export interface InspectedElement {
  tagName: string;
  id: string;
  classList: ArrayLike<string>;
  getAttribute(name: string): string | null;
  textContent: string | null;
}

export const TEXT_LIMIT = 80;
export const TOOLTIP_DETAIL_LINES = 5;
export const COPY_HINT = 'Right-click to copy source data';
export const COPIED_TEXT = 'Copied source data';
export const COPY_FAILED_TEXT = 'Copy failed';
export const COPY_STATUS_MS = 1200;

/** Tag, "#" + id and up to two class names, joined by ".": "button#send.primary.small". */
export function describeElement(el: InspectedElement): string {
  let out = el.tagName.toLowerCase();
  if (el.id) out += `#${el.id}`;
  const classes = Array.from(el.classList).filter(Boolean).slice(0, 2);
  if (classes.length > 0) out += `.${classes.join('.')}`;
  return out;
}

const attr = (el: InspectedElement, name: string): string => (el.getAttribute(name) ?? '').trim();

/** The element's text with runs of white space collapsed, cut to 80 characters. */
export function shortText(text: string | null): string {
  const flat = (text ?? '').replace(/\s+/g, ' ').trim();
  return flat.length > TEXT_LIMIT ? flat.slice(0, TEXT_LIMIT) : flat;
}

export interface Inspection {
  name: string;
  /** file, with ":" + line when the element names one; empty without a file */
  source: string;
  /** label + value pairs, in order, only those with a value */
  details: Array<[label: string, value: string]>;
}

/**
 * Describes `target` (the element under the pointer) and `resolved` (its
 * nearest ancestor, or itself, carrying `data-debug-name` or `data-debug-file`).
 */
export function inspect(target: InspectedElement, resolved: InspectedElement): Inspection {
  const file = attr(resolved, 'data-debug-file');
  const line = attr(resolved, 'data-debug-line');
  const details: Array<[string, string]> = [
    ['Target: ', describeElement(target)],
    ['Resolved: ', target === resolved ? '' : describeElement(resolved)],
    ['Aria: ', attr(target, 'aria-label')],
    ['Title: ', attr(target, 'title')],
    ['Role: ', attr(target, 'role')],
    ['Text: ', shortText(target.textContent)],
  ];
  return {
    name: attr(resolved, 'data-debug-name') || describeElement(resolved),
    source: file ? (line ? `${file}:${line}` : file) : '',
    details: details.filter(([, value]) => value !== ''),
  };
}

/** The tooltip's lines: name, source, at most five details, then the copy hint. */
export function tooltipLines(i: Inspection): string[] {
  return [
    i.name,
    ...(i.source ? [i.source] : []),
    ...i.details.slice(0, TOOLTIP_DETAIL_LINES).map(([label, value]) => label + value),
    COPY_HINT,
  ];
}

/** The full description a right-click copies; the hovered element is "Hovered: " here. */
export function copyText(i: Inspection): string {
  return [
    `Name: ${i.name}`,
    `Source: ${i.source || 'unknown'}`,
    ...i.details.map(([label, value]) => (label === 'Target: ' ? 'Hovered: ' : label) + value),
  ].join('\n');
}

export interface Point {
  x: number;
  y: number;
}
export interface Size {
  width: number;
  height: number;
}

export const TOOLTIP_OFFSET = 14;
export const TOOLTIP_MARGIN = 8;

/**
 * Where the tooltip goes: below and right of the pointer; flipped to the other
 * side where it would leave the window, and always kept inside it.
 */
export function placeTooltip(pointer: Point, tooltip: Size, viewport: Size): Point {
  const fit = (pos: number, flipped: number, size: number, room: number): number => {
    let p = pos;
    if (p + size > room - TOOLTIP_MARGIN) p = flipped;
    const max = room - TOOLTIP_MARGIN - size;
    return Math.max(TOOLTIP_MARGIN, Math.min(p, max));
  };
  return {
    x: fit(pointer.x + TOOLTIP_OFFSET, pointer.x - TOOLTIP_OFFSET - tooltip.width, tooltip.width, viewport.width),
    y: fit(pointer.y + TOOLTIP_OFFSET, pointer.y - TOOLTIP_OFFSET - tooltip.height, tooltip.height, viewport.height),
  };
}
