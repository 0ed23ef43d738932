import type { InputHTMLAttributes } from 'react';

/** The input's id made from its label: lower case, blanks turned into "-". */
export function inputIdFromLabel(label: string): string {
  return label.toLowerCase().replace(/\s+/g, '-');
}

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: string;
  error?: string | null;
}

export function Input({ label, error, id, className = '', ...rest }: InputProps) {
  const inputId = id ?? (label ? inputIdFromLabel(label) : undefined);
  const errorId = error && inputId ? `${inputId}-error` : undefined;
  return (
    <div className="flex flex-col gap-1">
      {label && (
        <label htmlFor={inputId} className="text-xs font-semibold uppercase text-text-secondary">
          {label}
        </label>
      )}
      <input
        id={inputId}
        aria-invalid={error ? true : undefined}
        aria-describedby={errorId}
        className={`rounded border border-border bg-bg-input px-3 py-2 text-text-primary placeholder:text-text-hint focus:border-accent focus:outline-none ${className}`}
        {...rest}
      />
      {error && (
        <p id={errorId} className="text-sm text-danger">
          {error}
        </p>
      )}
    </div>
  );
}
