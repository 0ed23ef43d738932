import type { ButtonHTMLAttributes } from 'react';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'ghost';
export type ButtonSize = 'sm' | 'md';

const VARIANT_CLASSES: Record<ButtonVariant, string> = {
  primary: 'bg-accent-fill text-white hover:bg-accent-fill-hover',
  secondary: 'bg-bg-hover text-text-primary hover:bg-bg-elevated',
  danger: 'bg-danger-fill text-white hover:brightness-110',
  ghost: 'bg-transparent text-text-secondary hover:bg-bg-hover hover:text-text-primary',
};

const SIZE_CLASSES: Record<ButtonSize, string> = {
  sm: 'px-3 py-1.5 text-sm',
  md: 'px-4 py-2 text-base',
};

export function buttonClassName(variant: ButtonVariant = 'primary', size: ButtonSize = 'md', extra = ''): string {
  return [
    'inline-flex items-center justify-center gap-2 rounded font-medium transition-colors',
    'disabled:cursor-not-allowed disabled:opacity-50',
    VARIANT_CLASSES[variant],
    SIZE_CLASSES[size],
    extra,
  ]
    .filter(Boolean)
    .join(' ');
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** a request of this button is under way: a turning mark before the label */
  busy?: boolean;
}

export function Button({ variant = 'primary', size = 'md', className = '', type = 'button', busy = false, children, ...rest }: ButtonProps) {
  return (
    <button type={type} className={buttonClassName(variant, size, className)} aria-busy={busy || undefined} {...rest}>
      {busy && <span aria-hidden data-testid="button-busy" className="inline-block h-4 w-4 animate-spin rounded-full border-2 border-current border-t-transparent" />}
      {children}
    </button>
  );
}
