import type { CSSProperties } from 'react';
import { safeUrl } from '../../lib/safeUrl';

// Role name styles: a plain colour, a gradient, a glow, or a flowing gradient
// ("rgb_flow") whose animation is registered once per colour list.

// Colours come from the realm and end up in style values: only plain colour
// forms are taken, so no other value (an image address, say) can be slipped in.
const COLOUR = /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla)\([\d\s.,%/+-]+\)|[a-z]+)$/i;

export const isColour = (c: unknown): c is string => typeof c === 'string' && COLOUR.test(c.trim());

/** The colours of a style's JSON list (invalid entries left out). */
export function styleColours(colorsText: string | null | undefined): string[] {
  if (typeof colorsText !== 'string' || colorsText.trim() === '') return [];
  try {
    const list: unknown = JSON.parse(colorsText);
    return Array.isArray(list) ? list.filter(isColour).map((c) => c.trim()) : [];
  } catch {
    return [];
  }
}

/** h = 31·h + code over the text, 32-bit, absolute value, in base 36. */
export function flowHash(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(31, h) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(36);
}

export interface RoleNameStyle {
  style: CSSProperties;
  className?: string;
  /** the one colour of the style (for icons and chips) */
  colour: string | null;
}

const registered = new Set<string>();

function registerFlow(className: string): void {
  if (registered.has(className) || typeof document === 'undefined') return;
  registered.add(className);
  const el = document.createElement('style');
  el.dataset.roleFlow = className;
  el.textContent =
    `@keyframes ${className}{from{background-position:0% 50%}to{background-position:100% 50%}}` +
    `.${className}{animation:${className} 3s linear infinite}`;
  document.head.appendChild(el);
}

const textFill = (image: string, extra: CSSProperties = {}): CSSProperties => ({
  backgroundImage: image,
  WebkitBackgroundClip: 'text',
  backgroundClip: 'text',
  color: 'transparent',
  WebkitTextFillColor: 'transparent',
  ...extra,
});

/** The style of a role name for its colour, style type and colour list. */
export function roleNameStyle(color: string | null | undefined, styleType: string | null | undefined, colorsText: string | null | undefined): RoleNameStyle {
  const base = isColour(color) ? color.trim() : null;
  const colours = styleColours(colorsText);
  if (styleType === 'gradient' && colours.length >= 2) {
    return { style: textFill(`linear-gradient(to right, ${colours.join(', ')})`), colour: colours[0] };
  }
  if (styleType === 'rgb_flow' && colours.length >= 2) {
    const stops = [...colours, ...colours, colours[0]];
    const last = stops.length - 1;
    const image = `linear-gradient(to right, ${stops.map((c, i) => `${c} ${Math.round((i / last) * 100)}%`).join(', ')})`;
    const className = `vantoria-rgb-${flowHash(colours.join(','))}`;
    registerFlow(className);
    return { style: textFill(image, { backgroundSize: '200% auto' }), className, colour: colours[0] };
  }
  if (styleType === 'glow' && base) {
    return { style: { color: base, textShadow: `0 0 8px ${base}, 0 0 20px ${base}` }, colour: base };
  }
  return { style: base ? { color: base } : {}, colour: base };
}

/** The image address of a role icon given as an address or a realm path, else null (an emoji or other text). */
export function roleIconSource(icon: string, realmBase: string | null): string | null {
  const text = icon.trim();
  return /[/.]/.test(text) ? safeUrl(text, realmBase) : null;
}
