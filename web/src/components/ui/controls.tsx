import type { InputHTMLAttributes, SelectHTMLAttributes } from 'react';

// The client's form controls. Each is the engine's own element (so keyboard,
// forms and labels work as usual) drawn by the theme: the look comes from
// controls.css, and `className` only places the control (size, margins, flex).

const PLACE = /^(?:[a-z-]+:)*(?:-?m[xytblrse]?-|w-|min-w-|max-w-|h-|min-h-|max-h-|size-|flex-|grow|shrink|basis-|self-|col-|row-|order-|hidden$|block$|inline-block$|font-mono$|tabular-nums$|text-(?:xs|sm|base|lg)$|tracking-|sr-only$)/;

/** The classes of `className` that place a control; its look belongs to the theme. */
export function placeOnly(className: string | undefined): string {
  return (className ?? '').split(/\s+/).filter((c) => PLACE.test(c)).join(' ');
}

const join = (look: string, className: string | undefined) => [look, placeOnly(className)].filter(Boolean).join(' ');

export type SelectProps = SelectHTMLAttributes<HTMLSelectElement>;

export function Select({ className, ...rest }: SelectProps) {
  return <select className={join('ui-select', className)} {...rest} />;
}

export type ToggleProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type'>;

export function Checkbox({ className, ...rest }: ToggleProps) {
  return <input type="checkbox" className={join('ui-check', className)} {...rest} />;
}

export function Radio({ className, ...rest }: ToggleProps) {
  return <input type="radio" className={join('ui-radio', className)} {...rest} />;
}

/** An on/off switch: a checkbox with the switch role, its state also told as aria-checked. */
export function Switch({ className, checked, ...rest }: ToggleProps) {
  return <input type="checkbox" role="switch" aria-checked={checked ?? undefined} checked={checked} className={join('ui-switch', className)} {...rest} />;
}

export function NumberField({ className, ...rest }: Omit<InputHTMLAttributes<HTMLInputElement>, 'type'>) {
  return <input type="number" className={join('ui-field', className)} {...rest} />;
}
