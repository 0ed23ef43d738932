import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { formatMessageTime } from '../../settings/clock';
import { useSettingsStore } from '../../settings/store';
import { Button, Checkbox, FormError, Select } from '../ui';
import { adminGet, adminPut, asList, errorText, notify } from './adminRequest';
import {
  AUDIT_CATEGORIES,
  NO_FILTER,
  RETENTION_CHOICES,
  actionsLabel,
  actorName,
  auditQuery,
  detailRows,
  humanize,
  readAuditPage,
  toggleCategory,
  toggleType,
  type AuditEntry as AuditEntryRecord,
  type AuditFilter,
  type AuditPage,
} from './auditRules';

const fieldClass = 'rounded border border-border bg-bg-input px-2 py-1.5 text-sm text-text-primary';

interface Loaded {
  entries: AuditEntryRecord[];
  users: AuditPage['users'];
  cursor: string | null;
  total: number;
}

/** The realm's audit log with filters, paging by cursor, and (for the owner) the retention setting. */
export function AuditLogTab() {
  const isOwner = useAuthStore((s) => s.user?.isOwner === true);
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  const [filter, setFilter] = useState<AuditFilter>(NO_FILTER);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [members, setMembers] = useState<Map<string, string>>(new Map());
  const [pickerOpen, setPickerOpen] = useState(false);
  // the filter every answer belongs to: a page for an older filter is dropped
  const generation = useRef(0);

  useEffect(() => {
    let live = true;
    adminGet('/api/admin/users', '').then(
      (reply) => {
        if (!live) return;
        const map = new Map<string, string>();
        for (const u of asList(reply, 'users')) {
          const r = u as Record<string, unknown> | null;
          if (r && (typeof r.id === 'number' || typeof r.id === 'string') && typeof r.username === 'string') map.set(String(r.id), r.username);
        }
        setMembers(map);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const mine = ++generation.current;
    adminGet(`/api/moderation/audit-log?${auditQuery(filter, null)}`, 'Failed to load audit log').then(
      (reply) => {
        if (generation.current !== mine) return;
        const page = readAuditPage(reply);
        setLoaded({ entries: page.entries, users: page.users, cursor: page.cursor, total: page.total });
        setLoadingMore(false);
        setError(null);
      },
      (err: unknown) => {
        if (generation.current !== mine) return;
        setLoadingMore(false);
        setError(errorText(err, 'Failed to load audit log'));
      },
    );
  }, [filter]);

  // Every change reloads the first page, also one to the filter already held ("Clear" with nothing set):
  // a fresh object makes the load run again.
  const changeFilter = useCallback((next: AuditFilter) => {
    setLoaded(null);
    setFilter({ ...next });
  }, []);

  const loadMore = useCallback(async () => {
    if (!loaded?.cursor || loadingMore) return;
    const mine = generation.current;
    setLoadingMore(true);
    try {
      const page = readAuditPage(await adminGet(`/api/moderation/audit-log?${auditQuery(filter, loaded.cursor)}`, 'Failed to load audit log'));
      if (generation.current !== mine) return;
      setLoaded((l) => l && { entries: [...l.entries, ...page.entries], users: new Map([...l.users, ...page.users]), cursor: page.cursor, total: page.total });
    } catch (err) {
      if (generation.current === mine) setError(errorText(err, 'Failed to load audit log'));
    } finally {
      if (generation.current === mine) setLoadingMore(false);
    }
  }, [filter, loaded, loadingMore]);

  const memberOptions = useMemo(() => [...members].sort((a, b) => a[1].localeCompare(b[1])), [members]);
  const changeActor = useCallback((actorId: string) => changeFilter({ ...filter, actorId }), [changeFilter, filter]);

  return (
    <div className="flex flex-col gap-4" data-testid="admin-audit-log">
      {isOwner && <Retention />}
      <div className="flex flex-wrap items-end gap-2">
        <div className="relative">
          <Button size="sm" variant="secondary" aria-expanded={pickerOpen} onClick={() => setPickerOpen((o) => !o)}>
            {actionsLabel(filter.types)}
          </Button>
          {pickerOpen && (
            <div className="absolute z-10 mt-1 max-h-80 w-72 overflow-y-auto rounded border border-border bg-bg-elevated p-2 shadow-lg" data-testid="audit-actions">
              {AUDIT_CATEGORIES.map((cat) => (
                <div key={cat.id} className="mb-2">
                  <label className="flex items-center gap-2 text-sm font-semibold">
                    <Checkbox checked={cat.types.every((t) => filter.types.includes(t))} onChange={() => changeFilter({ ...filter, types: toggleCategory(filter.types, cat.types) })} />
                    {cat.label}
                  </label>
                  {cat.types.map((t) => (
                    <label key={t} className="ml-5 flex items-center gap-2 text-xs">
                      <Checkbox checked={filter.types.includes(t)} onChange={() => changeFilter({ ...filter, types: toggleType(filter.types, t) })} />
                      {humanize(t)}
                    </label>
                  ))}
                </div>
              ))}
            </div>
          )}
        </div>
        <ActorSelect options={memberOptions} value={filter.actorId} onChange={changeActor} />
        <label className="flex flex-col text-xs">
          From date
          <input type="date" className={fieldClass} value={filter.from} onChange={(e) => changeFilter({ ...filter, from: e.target.value })} />
        </label>
        <label className="flex flex-col text-xs">
          To date
          <input type="date" className={fieldClass} value={filter.to} onChange={(e) => changeFilter({ ...filter, to: e.target.value })} />
        </label>
        <Button size="sm" variant="ghost" onClick={() => changeFilter(NO_FILTER)}>
          Clear
        </Button>
      </div>
      <FormError error={error} />
      {!loaded && !error && <p className="text-sm text-text-hint">Loading...</p>}
      {loaded && (
        <>
          <p className="text-sm text-text-hint">{`${loaded.total} entries`}</p>
          <AuditEntries loaded={loaded} members={members} timeFormat={timeFormat} />
          {loaded.cursor && (
            <div>
              <Button size="sm" variant="secondary" disabled={loadingMore} onClick={() => void loadMore()}>
                {loadingMore ? 'Loading...' : 'Load more'}
              </Button>
            </div>
          )}
        </>
      )}
    </div>
  );
}

/** One option per member of the realm: drawn again only when the members or the chosen one change, not with each page. */
const ActorSelect = memo(function ActorSelect({ options, value, onChange }: { options: [string, string][]; value: string; onChange: (actorId: string) => void }) {
  return (
    <label className="flex flex-col text-xs">
      Actor
      <Select className={fieldClass} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">All members</option>
        {options.map(([id, name]) => (
          <option key={id} value={id}>
            {name}
          </option>
        ))}
      </Select>
    </label>
  );
});

function Retention() {
  const [days, setDays] = useState<number | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    adminGet('/api/moderation/audit-log/retention', '').then(
      (reply) => {
        const r = reply as Record<string, unknown> | null;
        if (live) setDays(typeof r?.retention_days === 'number' ? r.retention_days : null);
      },
      () => live && setDays(null),
    );
    return () => {
      live = false;
    };
  }, []);
  if (days === undefined) return null;
  const change = async (value: string) => {
    const next = value === '' ? null : Number(value);
    const before = days;
    setDays(next);
    try {
      await adminPut('/api/moderation/audit-log/retention', { retention_days: next }, 'Failed to update retention');
    } catch (err) {
      setDays(before);
      notify(errorText(err, 'Failed to update retention'));
    }
  };
  return (
    <label className="flex items-center gap-2 text-sm">
      Keep entries for
      <Select className={fieldClass} value={days === null ? '' : String(days)} onChange={(e) => void change(e.target.value)}>
        {RETENTION_CHOICES.map((c) => (
          <option key={String(c)} value={c === null ? '' : String(c)}>
            {c === null ? 'Forever' : `${c} days`}
          </option>
        ))}
      </Select>
    </label>
  );
}

type TimeFormat = Parameters<typeof formatMessageTime>[1];

/**
 * The loaded entries, drawn only where the list is scrolled to: a log paged out to thousands of entries keeps
 * "Load more" and scrolling quick. `data-count` tells how many are loaded.
 */
function AuditEntries({ loaded, members, timeFormat }: { loaded: Loaded; members: Map<string, string>; timeFormat: TimeFormat }) {
  const scroller = useRef<HTMLDivElement>(null);
  const { entries } = loaded;
  // the virtualizer answers new functions on every render: this list is drawn as it is, unmemoised
  // eslint-disable-next-line react-hooks/incompatible-library
  const list = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 48,
    overscan: 8,
    getItemKey: (i) => String(entries[i].id),
  });
  return (
    <div ref={scroller} className="max-h-[60vh] overflow-y-auto" data-testid="audit-scroller">
      <ol className="relative w-full" style={{ height: list.getTotalSize() }} data-testid="audit-entries" data-count={entries.length}>
        {list.getVirtualItems().map((item) => {
          const entry = entries[item.index];
          return (
            <li key={item.key} ref={list.measureElement} data-index={item.index} className="absolute left-0 top-0 w-full pb-2" style={{ transform: `translateY(${item.start}px)` }}>
              <AuditEntry entry={entry} actor={actorName(entry.actorId, loaded.users, members)} timeFormat={timeFormat} />
            </li>
          );
        })}
      </ol>
    </div>
  );
}

/** One entry; scrolling and an appended page draw only the entries that come into view. */
const AuditEntry = memo(function AuditEntry({ entry, actor, timeFormat }: { entry: AuditEntryRecord; actor: string; timeFormat: TimeFormat }) {
  return (
    <div className="rounded border border-border px-3 py-2 text-sm" data-testid="audit-entry">
      <div className="flex flex-wrap items-baseline gap-2">
        <span className="font-semibold">{actor}</span>
        <span>{humanize(entry.action)}</span>
        <span className="ml-auto text-xs text-text-hint">{formatMessageTime(entry.at, timeFormat)}</span>
      </div>
      {detailRows(entry.details).map((row, i) => (
        <div key={i} className="text-xs text-text-secondary">
          <span className="font-medium">{row.label}</span>: {row.value}
        </div>
      ))}
    </div>
  );
});
