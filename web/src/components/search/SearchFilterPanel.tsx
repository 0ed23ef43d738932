import { useState } from 'react';
import { Button, Select } from '../ui';
import { CONTENT_KINDS, filterCount, type ContentKind, type DateFilter, type DateOp, type SearchFilters } from './searchQuery';

// The "Filters" panel of the message search: it edits a copy, and only
// "Apply Filters" hands the copy back.

const todayText = () => {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

function TagInput({ label, hint, tags, onChange }: { label: string; hint: string; tags: string[]; onChange: (tags: string[]) => void }) {
  const [draft, setDraft] = useState('');
  const add = () => {
    const value = draft.trim().replace(/^@/, '');
    setDraft('');
    if (value && !tags.includes(value)) onChange([...tags, value]);
  };
  return (
    <fieldset className="flex flex-col gap-1">
      <legend className="text-xs font-bold uppercase text-text-hint">{label}</legend>
      <p className="text-xs text-text-hint">{hint}</p>
      <div className="flex flex-wrap items-center gap-1 rounded bg-bg-input p-1">
        {tags.map((t) => (
          <span key={t} className="flex items-center gap-1 rounded bg-bg-hover px-1 text-xs">
            {t}
            <button type="button" aria-label={`Remove ${t}`} onClick={() => onChange(tags.filter((x) => x !== t))}>
              ×
            </button>
          </span>
        ))}
        <input
          aria-label={label}
          placeholder="ex. username"
          className="min-w-[6rem] flex-1 bg-transparent text-sm outline-none"
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={add}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ',') {
              e.preventDefault();
              add();
            } else if (e.key === 'Backspace' && draft === '' && tags.length) onChange(tags.slice(0, -1));
          }}
        />
      </div>
    </fieldset>
  );
}

export function SearchFilterPanel({
  filters,
  onApply,
  onCancel,
  kinds = CONTENT_KINDS,
}: {
  filters: SearchFilters;
  onApply: (f: SearchFilters) => void;
  onCancel: () => void;
  /** the kinds offered under "Has" */
  kinds?: ReadonlyArray<readonly [ContentKind, string]>;
}) {
  const [copy, setCopy] = useState<SearchFilters>(() => ({ ...filters, dates: filters.dates.map((d) => ({ ...d })) }));
  const count = filterCount(copy);
  const toggleKind = (kind: ContentKind) => setCopy((c) => ({ ...c, has: c.has.includes(kind) ? c.has.filter((k) => k !== kind) : [...c.has, kind] }));
  const setDate = (i: number, change: Partial<DateFilter>) => setCopy((c) => ({ ...c, dates: c.dates.map((d, j) => (j === i ? { ...d, ...change } : d)) }));
  return (
    <div role="dialog" aria-label="Filters" data-testid="search-filters" className="flex flex-col gap-3 border-b border-border bg-bg-sidebar p-3">
      <h3 className="font-semibold">Filters</h3>
      <TagInput label="From" hint="Sent by any of the selected users" tags={copy.from} onChange={(from) => setCopy((c) => ({ ...c, from }))} />
      <TagInput label="Mentions" hint="Mentions any of the selected users" tags={copy.mentions} onChange={(mentions) => setCopy((c) => ({ ...c, mentions }))} />
      <fieldset className="flex flex-col gap-1">
        <legend className="text-xs font-bold uppercase text-text-hint">Has</legend>
        <p className="text-xs text-text-hint">Includes any of the selected types of data</p>
        <div className="flex flex-wrap gap-1">
          {kinds.map(([kind, icon]) => (
            <button
              key={kind}
              type="button"
              aria-pressed={copy.has.includes(kind)}
              onClick={() => toggleKind(kind)}
              className={`rounded px-2 py-0.5 text-xs ${copy.has.includes(kind) ? 'bg-accent-fill text-white' : 'bg-bg-hover'}`}
            >
              {icon} {kind}
            </button>
          ))}
        </div>
      </fieldset>
      <fieldset className="flex flex-col gap-1">
        <legend className="text-xs font-bold uppercase text-text-hint">Date</legend>
        <p className="text-xs text-text-hint">When the message was sent</p>
        {copy.dates.map((d, i) => (
          <div key={i} className="flex items-center gap-1">
            <Select aria-label="Date operator" value={d.op} onChange={(e) => setDate(i, { op: e.target.value as DateOp })} className="rounded bg-bg-input px-1 text-sm">
              <option value="before">Before</option>
              <option value="after">After</option>
              <option value="on">On</option>
            </Select>
            <input type="date" aria-label="Date" value={d.date} onChange={(e) => setDate(i, { date: e.target.value })} className="rounded bg-bg-input px-1 text-sm" />
            <button type="button" aria-label="Remove date filter" title="Remove date filter" onClick={() => setCopy((c) => ({ ...c, dates: c.dates.filter((_, j) => j !== i) }))}>
              ×
            </button>
          </div>
        ))}
        <button type="button" className="self-start text-xs text-accent-ink hover:underline" onClick={() => setCopy((c) => ({ ...c, dates: [...c.dates, { op: 'before', date: todayText() }] }))}>
          Add date
        </button>
      </fieldset>
      <div className="flex items-center gap-2">
        <Button variant="secondary" onClick={() => setCopy({ from: [], has: [], mentions: [], dates: [] })}>
          {count ? `Clear Filters (${count})` : 'Clear Filters'}
        </Button>
        <span className="flex-1" />
        <Button variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button onClick={() => onApply(copy)}>Apply Filters</Button>
      </div>
    </div>
  );
}
