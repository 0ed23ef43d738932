import { Fragment } from 'react';
import type { CompletionItem } from './emojiRules';

export interface CompletionListProps {
  items: CompletionItem[];
  active: number;
  onPick: (item: CompletionItem) => void;
  onHover: (index: number) => void;
}

/** The open completion list above the field, in its sections; the active item is the one Enter or Tab picks. */
export function CompletionList({ items, active, onPick, onHover }: CompletionListProps) {
  if (items.length === 0) return null;
  return (
    <div role="listbox" aria-label="Suggestions" className="mb-1 max-h-72 overflow-y-auto rounded-lg border border-border bg-bg-elevated py-1 text-sm shadow" data-testid="completion-list">
      {items.map((item, i) => (
        <Fragment key={`${item.section}:${item.label}:${item.source ?? ''}`}>
          {(i === 0 || items[i - 1].section !== item.section) && <div className="px-3 pt-1 text-xs font-semibold uppercase text-text-hint">{item.section}</div>}
          <div
            role="option"
            aria-selected={i === active}
            className={`flex cursor-pointer items-center gap-2 px-3 py-1 ${i === active ? 'bg-bg-input' : ''}`}
            onMouseEnter={() => onHover(i)}
            onMouseDown={(e) => {
              e.preventDefault(); // keep the field's caret
              onPick(item);
            }}
          >
            {item.image && <img src={item.image.src} alt="" width={20} height={20} className="inline-block" />}
            <span>{item.label}</span>
            {item.hint && <span className="text-xs text-text-hint">{item.hint}</span>}
            {item.description && <span className="text-xs text-text-hint">{item.description}</span>}
            {item.source && <span className="ml-auto text-xs text-text-hint">{item.source}</span>}
          </div>
        </Fragment>
      ))}
    </div>
  );
}
