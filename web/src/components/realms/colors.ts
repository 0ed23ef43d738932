// Colour helpers of the folder colour picker: the swatch palette, validity,
// and hex <-> HSL with whole-number rounding.
import { hslToHex } from '../../lib/hsl';

export const SWATCHES = [
  '#99AAB5', '#95A5A6', '#7F8C8D', '#2C3E50', '#E74C3C', '#C0392B', '#E67E22', '#D35400', '#F1C40F', '#F39C12',
  '#2ECC71', '#27AE60', '#1ABC9C', '#16A085', '#3498DB', '#2980B9', '#9B59B6', '#8E44AD', '#E84393', '#FD79A8',
] as const;

/** "#" and 3 or 6 hexadecimal digits, after trimming. */
export const isValidColor = (text: string): boolean => /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.test(text.trim());

/** A valid colour in six lower-case digits (a 3-digit one has each digit doubled). */
export function normalizeColor(text: string): string {
  const t = text.trim().toLowerCase();
  return t.length === 4 ? `#${t[1]}${t[1]}${t[2]}${t[2]}${t[3]}${t[3]}` : t;
}

export function hexToHsl(hex: string): { h: number; s: number; l: number } {
  const n = normalizeColor(hex);
  const r = parseInt(n.slice(1, 3), 16) / 255;
  const g = parseInt(n.slice(3, 5), 16) / 255;
  const b = parseInt(n.slice(5, 7), 16) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
  }
  return { h: Math.round(h), s: Math.round(s * 100), l: Math.round(l * 100) };
}

export { hslToHex };
