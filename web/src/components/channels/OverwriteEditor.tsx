import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { PERMISSION_ENTRIES, PERMISSION_GROUPS, overwriteState, type OverwriteState, type PermissionOverwrite } from '../../permissions';
import { Button, Select } from '../ui';
import { accessLists, findOverwrite, targetKey, type AccessRow, type MemberEntry, type RoleEntry, type TargetType } from './editorModel';

// The access lists and the selected target's permission panel, shared by the
// channel and the category editor.

const entryByKey = new Map(PERMISSION_ENTRIES.map((e) => [e.key, e]));

export interface OverwriteEditorProps {
  overwrites: PermissionOverwrite[];
  roles: RoleEntry[];
  members: MemberEntry[];
  /** the access lists, as `accessLists` makes them */
  lists: ReturnType<typeof accessLists>;
  selected: string | null;
  onSelect: (key: string) => void;
  onAdd: (type: TargetType, id: string | number) => void;
  onRemove: (type: TargetType, id: string | number) => void;
  onCycle: (type: TargetType, id: string | number, mask: bigint) => void;
  removeTitle: string;
  heading: string;
  subheading: string;
  panelHint: string;
  notice: string | null;
}

/** A callback whose identity stays while it always calls the latest function given. */
function useStable<A extends unknown[]>(fn: (...args: A) => void): (...args: A) => void {
  const ref = useRef(fn);
  useLayoutEffect(() => {
    ref.current = fn;
  });
  return useCallback((...args: A) => ref.current(...args), []);
}

export function OverwriteEditor(props: OverwriteEditorProps) {
  const { overwrites, roles, members, lists, selected } = props;
  // stable handlers: on a realm of thousands of members the chooser and the
  // lists are not drawn again on every permission click
  const onAdd = useStable(props.onAdd);
  const onSelect = useStable(props.onSelect);
  const onRemove = useStable(props.onRemove);
  const onCycle = useStable(props.onCycle);
  const target = useMemo(() => {
    const row = [...lists.roles, ...lists.members].find((r) => targetKey(r.type, r.id) === selected);
    return row ?? null;
  }, [lists, selected]);

  return (
    <div className="flex flex-col gap-3">
      <div>
        <h4 className="font-semibold">{props.heading}</h4>
        <p className="text-xs text-text-hint">{props.subheading}</p>
      </div>
      <AddTarget roles={roles} members={members} onAdd={onAdd} />
      {props.notice && (
        <p role="alert" className="text-xs text-danger">
          {props.notice}
        </p>
      )}
      <div className="grid gap-3 md:grid-cols-[14rem_1fr]">
        <div className="flex flex-col gap-2" data-testid="access-lists">
          <AccessList title="Roles" rows={lists.roles} selected={selected} onSelect={onSelect} onRemove={onRemove} removeTitle={props.removeTitle} />
          <AccessList title="Members" rows={lists.members} selected={selected} onSelect={onSelect} onRemove={onRemove} removeTitle={props.removeTitle} />
        </div>
        <PermissionPanel target={target} overwrite={target ? findOverwrite(overwrites, target.type, target.id) : undefined} hint={props.panelHint} onCycle={onCycle} />
      </div>
    </div>
  );
}

const MAX_MATCHES = 25;

// The chooser of a role or member to add: a filter over the names (realms
// have thousands of members, too many for one list), its first matches, Add.
const AddTarget = memo(function AddTarget({ roles, members, onAdd }: { roles: RoleEntry[]; members: MemberEntry[]; onAdd: OverwriteEditorProps['onAdd'] }) {
  const [kind, setKind] = useState<TargetType>('role');
  const [query, setQuery] = useState('');
  const [picked, setPicked] = useState<RoleEntry | MemberEntry | null>(null);
  const [open, setOpen] = useState(false);
  const choices: ReadonlyArray<RoleEntry | MemberEntry> = kind === 'role' ? roles : members;
  const matches = useMemo(() => {
    const q = query.trim().toLowerCase();
    const out: Array<RoleEntry | MemberEntry> = [];
    for (const c of choices) {
      if (out.length >= MAX_MATCHES) break;
      if (!q || c.name.toLowerCase().includes(q)) out.push(c);
    }
    return out;
  }, [choices, query]);
  const reset = () => {
    setQuery('');
    setPicked(null);
    setOpen(false);
  };
  return (
    <div className="flex flex-wrap items-start gap-2 text-sm">
      <Select aria-label="Target type" className="rounded bg-bg-input px-2 py-1.5" value={kind} onChange={(e) => (setKind(e.target.value === 'user' ? 'user' : 'role'), reset())}>
        <option value="role">Role</option>
        <option value="user">Member</option>
      </Select>
      <div className="relative min-w-40 flex-1">
        <input
          aria-label="Add A Role / Member"
          placeholder="Add A Role / Member"
          className="w-full rounded bg-bg-input px-2 py-1.5"
          value={query}
          onFocus={() => setOpen(true)}
          onChange={(e) => {
            setQuery(e.target.value);
            setPicked(null);
            setOpen(true);
          }}
        />
        {open && !picked && matches.length > 0 && (
          <ul role="listbox" aria-label="Matches" className="absolute z-10 mt-1 max-h-56 w-full overflow-y-auto rounded border border-border bg-bg-elevated">
            {matches.map((c) => (
              <li
                key={String(c.id)}
                role="option"
                aria-selected={false}
                className="cursor-pointer px-2 py-1 hover:bg-bg-hover"
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  setPicked(c);
                  setQuery(c.name);
                  setOpen(false);
                }}
              >
                {c.name}
              </li>
            ))}
          </ul>
        )}
      </div>
      <Button
        size="sm"
        disabled={!picked}
        onClick={() => {
          if (picked) onAdd(kind, picked.id);
          reset();
        }}
      >
        Add
      </Button>
    </div>
  );
});

const AccessList = memo(function AccessList(props: { title: string; rows: AccessRow[]; selected: string | null; onSelect: (key: string) => void; onRemove: OverwriteEditorProps['onRemove']; removeTitle: string }) {
  return (
    <section aria-label={props.title}>
      <h5 className="text-xs font-semibold uppercase text-text-hint">{props.title}</h5>
      <ul className="flex flex-col gap-1">
        {props.rows.map((row) => {
          const key = targetKey(row.type, row.id);
          return (
            <AccessItem
              key={key}
              rowKey={key}
              type={row.type}
              id={row.id}
              name={row.name}
              subtitle={row.subtitle}
              access={row.access}
              selected={props.selected === key}
              onSelect={props.onSelect}
              onRemove={props.onRemove}
              removeTitle={props.removeTitle}
            />
          );
        })}
      </ul>
    </section>
  );
});

// one row; drawn again only when its own values change
const AccessItem = memo(function AccessItem(props: {
  rowKey: string;
  type: TargetType;
  id: string | number;
  name: string;
  subtitle: string;
  access: boolean;
  selected: boolean;
  onSelect: (key: string) => void;
  onRemove: OverwriteEditorProps['onRemove'];
  removeTitle: string;
}) {
  return (
    <li data-testid={`access-${props.rowKey}`} className={`flex items-center gap-2 rounded px-2 py-1 ${props.selected ? 'bg-bg-input' : ''}`}>
      <button type="button" className="flex min-w-0 flex-1 flex-col text-left" onClick={() => props.onSelect(props.rowKey)} aria-pressed={props.selected}>
        <span className="truncate text-sm">{props.name}</span>
        <span className="text-xs text-text-hint">{props.subtitle}</span>
      </button>
      <span className={`text-xs ${props.access ? 'text-success' : 'text-danger'}`}>{props.access ? 'Access' : 'Blocked'}</span>
      <button type="button" title={props.removeTitle} aria-label={`${props.removeTitle}: ${props.name}`} className="px-1 text-text-hint hover:text-danger" onClick={() => props.onRemove(props.type, props.id)}>
        X
      </button>
    </li>
  );
});

const STATE_LABEL: Record<OverwriteState, string> = { inherit: 'Inherit', allow: 'Allow', deny: 'Deny' };

const PermissionPanel = memo(function PermissionPanel(props: {
  target: AccessRow | null;
  overwrite: PermissionOverwrite | undefined;
  hint: string;
  onCycle: OverwriteEditorProps['onCycle'];
}) {
  const { target, overwrite } = props;
  return (
    <div className="flex flex-col gap-2" data-testid="permission-panel">
      <h5 className="font-semibold">{target ? target.name : 'Select a role or member'}</h5>
      <p className="text-xs text-text-hint">{props.hint}</p>
      {target &&
        PERMISSION_GROUPS.map((group) => (
          <section key={group.id} aria-label={group.label}>
            <h6 className="mt-2 text-xs font-semibold uppercase text-text-hint">{group.label}</h6>
            <ul className="flex flex-col">
              {group.keys.map((key) => {
                const entry = entryByKey.get(key);
                if (!entry?.label) return null;
                const state = overwriteState(overwrite, entry.mask);
                return (
                  <li key={key} className="flex items-center justify-between gap-2 py-1">
                    <span className="min-w-0">
                      <span className="block text-sm">{entry.label}</span>
                      <span className="block text-xs text-text-hint">{entry.description}</span>
                    </span>
                    <button
                      type="button"
                      data-testid={`perm-${key}`}
                      data-state={state}
                      aria-label={`${entry.label}: ${STATE_LABEL[state]}`}
                      className={`w-16 rounded px-2 py-1 text-xs ${state === 'allow' ? 'bg-success text-white' : state === 'deny' ? 'bg-danger-fill text-white' : 'bg-bg-input'}`}
                      onClick={() => props.onCycle(target.type, target.id, entry.mask)}
                    >
                      {STATE_LABEL[state]}
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        ))}
    </div>
  );
});
