import type { ReactNode } from 'react';
import { Radio, Switch } from '../ui';

// The rows the settings tabs are made of: section headings, switch rows and
// radio cards. Tabs describe their controls as tables and render them with these.

export function Section({ title, description, children, testId }: { title: string; description?: string; children?: ReactNode; testId?: string }) {
  return (
    <section className="mb-6" data-testid={testId}>
      <h4 className="text-sm font-semibold uppercase tracking-wide text-text-secondary">{title}</h4>
      {description && <p className="mt-1 text-sm text-text-hint">{description}</p>}
      <div className="mt-3 flex flex-col gap-2">{children}</div>
    </section>
  );
}

export interface SwitchRowProps {
  label: string;
  description?: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  /** Shown under the description (for example why the switch is disabled). */
  note?: string;
  testId?: string;
}

export function SwitchRow({ label, description, checked, onChange, disabled = false, note, testId }: SwitchRowProps) {
  return (
    <div className="flex items-center justify-between gap-4 rounded-md bg-bg-input/40 px-3 py-2" data-testid={testId}>
      <div className="min-w-0">
        <div className="text-sm font-medium text-text-primary">{label}</div>
        {description && <div className="text-xs text-text-hint">{description}</div>}
        {note && <div className="text-xs text-amber-300">{note}</div>}
      </div>
      <Switch aria-label={label} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
    </div>
  );
}

export interface RadioChoice<T extends string> {
  value: T;
  label: string;
  description?: string;
}

export function RadioCards<T extends string>({
  name,
  choices,
  value,
  onChange,
  disabled = false,
  testId,
}: {
  name: string;
  choices: ReadonlyArray<RadioChoice<T>>;
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
  testId?: string;
}) {
  return (
    <div role="radiogroup" aria-label={name} className="flex flex-col gap-2" data-testid={testId}>
      {choices.map((choice) => (
        <label
          key={choice.value}
          className={`flex cursor-pointer items-start gap-3 rounded-md border px-3 py-2 ${choice.value === value ? 'border-accent bg-accent/10' : 'border-border'} ${disabled ? 'cursor-default opacity-50' : ''}`}
        >
          <Radio
            name={name}
            value={choice.value}
            checked={choice.value === value}
            aria-label={choice.label}
            disabled={disabled}
            onChange={() => onChange(choice.value)}
            className="mt-1"
          />
          <span>
            <span className="block text-sm font-medium">{choice.label}</span>
            {choice.description && <span className="block text-xs text-text-hint">{choice.description}</span>}
          </span>
        </label>
      ))}
    </div>
  );
}
