import type { KeyboardEvent, RefObject } from 'react';

// The inline edit box of a message: Escape cancels, Enter saves, Shift+Enter
// makes a new line. It grows with its text between its row limits.

export type EditVariant = 'compact-links' | 'buttons';

export interface MessageEditBoxProps {
  value: string;
  onChange: (value: string) => void;
  onSave: () => void;
  onCancel: () => void;
  maxLength?: number;
  minRows?: number;
  maxRows?: number;
  variant?: EditVariant;
  inputRef?: RefObject<HTMLTextAreaElement | null>;
}

/** The rows the box shows for a text: its line count within the limits. */
export const editRows = (value: string, minRows: number, maxRows: number): number =>
  Math.min(maxRows, Math.max(minRows, value.split('\n').length));

/** What a key press does in the box. */
export function editKeyAction(key: string, shift: boolean, composing: boolean): 'save' | 'cancel' | null {
  if (composing) return null;
  if (key === 'Escape') return 'cancel';
  if (key === 'Enter' && !shift) return 'save';
  return null;
}

export function MessageEditBox({
  value,
  onChange,
  onSave,
  onCancel,
  maxLength = 2000,
  minRows = 2,
  maxRows = 8,
  variant = 'compact-links',
  inputRef,
}: MessageEditBoxProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const action = editKeyAction(event.key, event.shiftKey, event.nativeEvent.isComposing);
    if (!action) return;
    event.preventDefault();
    if (action === 'save') onSave();
    else onCancel();
  };
  const link = 'text-accent-ink hover:underline';
  return (
    <div className="mt-1" data-testid="message-edit-box">
      <textarea
        ref={inputRef}
        value={value}
        maxLength={maxLength}
        rows={editRows(value, minRows, maxRows)}
        autoFocus
        className="w-full resize-none rounded bg-bg-input p-2 text-text-primary outline-none"
        onChange={(e) => onChange(e.currentTarget.value.slice(0, maxLength))}
        onKeyDown={onKeyDown}
      />
      {variant === 'compact-links' ? (
        <div className="text-xs text-text-hint">
          escape to{' '}
          <button type="button" className={link} onClick={onCancel}>
            cancel
          </button>{' '}
          · enter to{' '}
          <button type="button" className={link} onClick={onSave}>
            save
          </button>
        </div>
      ) : (
        <div className="flex flex-wrap items-center gap-2 text-xs text-text-hint">
          <button type="button" className="rounded bg-accent-fill px-3 py-1 text-sm text-white" onClick={onSave}>
            Save
          </button>
          <button type="button" className="rounded bg-bg-hover px-3 py-1 text-sm" onClick={onCancel}>
            Cancel
          </button>
          <span>Enter to save • Shift+Enter for newline • Esc to cancel</span>
        </div>
      )}
    </div>
  );
}
