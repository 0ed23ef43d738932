import { memo, useMemo, useState } from 'react';
import { PERMISSION_ENTRIES, PERMISSION_GROUPS, overwriteState, type OverwriteState, type PermissionOverwrite } from '../../permissions';
import { Button } from '../ui';
import { accessLists, findOverwrite, targetKey, type AccessRow, type MemberEntry, type RoleEntry, type TargetType } from './editorModel';

// The access lists and the selected target's permission panel, shared by the
// channel and the category editor.

const entryByKey = new Map(PERMISSION_ENTRIES.map((e) => [e.key, e]));

export interface OverwriteEditorProps {
  overwrites: PermissionOverwrite[];
  roles: RoleEntry[];
  members: MemberEntry[];
  added: ReadonlySet<string>;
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

export function OverwriteEditor(props: OverwriteEditorProps) {
  const { overwrites, roles, members, added, selected } = props;
  const lists = useMemo(() => accessLists(overwrites, roles, members, added), [overwrites, roles, members, added]);
  const target = useMemo(() => {
    const row = [...lists.roles, ...lists.members].find((r) => targetKey(r.type, r.id) === selected);
    return row ?? null;
  }, [lists, selected]);

  return (
    <div className="flex flex-col gap-3">
      <div>
        <h4 className="font-semibold">{props.heading}</h4>
        <p className="text-xs text-text-muted">{props.subheading}</p>
      </div>
      <AddTarget roles={roles} members={members} onAdd={props.onAdd} />
      {props.notice && (
        <p role="alert" className="text-xs text-danger">
          {props.notice}
        </p>
      )}
      <div className="grid gap-3 md:grid-cols-[14rem_1fr]">
        <div className="flex flex-col gap-2" data-testid="access-lists">
          <AccessList title="Roles" rows={lists.roles} selected={selected} onSelect={props.onSelect} onRemove={props.onRemove} removeTitle={props.removeTitle} />
          <AccessList title="Members" rows={lists.members} selected={selected} onSelect={props.onSelect} onRemove={props.onRemove} removeTitle={props.removeTitle} />
        </div>
        <PermissionPanel target={target} overwrite={target ? findOverwrite(overwrites, target.type, target.id) : undefined} hint={props.panelHint} onCycle={props.onCycle} />
      </div>
    </div>
  );
}

function AddTarget({ roles, members, onAdd }: { roles: RoleEntry[]; members: MemberEntry[]; onAdd: OverwriteEditorProps['onAdd'] }) {
  const [kind, setKind] = useState<TargetType>('role');
  const [id, setId] = useState('');
  const choices = kind === 'role' ? roles : members;
  return (
    <div className="flex flex-wrap items-end gap-2 text-sm">
      <select aria-label="Target type" className="rounded bg-bg-input px-2 py-1.5" value={kind} onChange={(e) => (setKind(e.target.value === 'user' ? 'user' : 'role'), setId(''))}>
        <option value="role">Role</option>
        <option value="user">Member</option>
      </select>
      <select aria-label="Add A Role / Member" className="min-w-40 flex-1 rounded bg-bg-input px-2 py-1.5" value={id} onChange={(e) => setId(e.target.value)}>
        <option value="">Add A Role / Member</option>
        {choices.map((c) => (
          <option key={String(c.id)} value={String(c.id)}>
            {c.name}
          </option>
        ))}
      </select>
      <Button
        size="sm"
        disabled={!id}
        onClick={() => {
          const found = choices.find((c) => String(c.id) === id);
          if (found) onAdd(kind, found.id);
          setId('');
        }}
      >
        Add
      </Button>
    </div>
  );
}

function AccessList(props: { title: string; rows: AccessRow[]; selected: string | null; onSelect: (key: string) => void; onRemove: OverwriteEditorProps['onRemove']; removeTitle: string }) {
  return (
    <section aria-label={props.title}>
      <h5 className="text-xs font-semibold uppercase text-text-muted">{props.title}</h5>
      <ul className="flex flex-col gap-1">
        {props.rows.map((row) => {
          const key = targetKey(row.type, row.id);
          return (
            <li key={key} data-testid={`access-${key}`} className={`flex items-center gap-2 rounded px-2 py-1 ${props.selected === key ? 'bg-bg-input' : ''}`}>
              <button type="button" className="flex min-w-0 flex-1 flex-col text-left" onClick={() => props.onSelect(key)} aria-pressed={props.selected === key}>
                <span className="truncate text-sm">{row.name}</span>
                <span className="text-xs text-text-muted">{row.subtitle}</span>
              </button>
              <span className={`text-xs ${row.access ? 'text-success' : 'text-danger'}`}>{row.access ? 'Access' : 'Blocked'}</span>
              <button type="button" title={props.removeTitle} aria-label={`${props.removeTitle}: ${row.name}`} className="px-1 text-text-muted hover:text-danger" onClick={() => props.onRemove(row.type, row.id)}>
                X
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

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
      <p className="text-xs text-text-muted">{props.hint}</p>
      {target &&
        PERMISSION_GROUPS.map((group) => (
          <section key={group.id} aria-label={group.label}>
            <h6 className="mt-2 text-xs font-semibold uppercase text-text-muted">{group.label}</h6>
            <ul className="flex flex-col">
              {group.keys.map((key) => {
                const entry = entryByKey.get(key);
                if (!entry?.label) return null;
                const state = overwriteState(overwrite, entry.mask);
                return (
                  <li key={key} className="flex items-center justify-between gap-2 py-1">
                    <span className="min-w-0">
                      <span className="block text-sm">{entry.label}</span>
                      <span className="block text-xs text-text-muted">{entry.description}</span>
                    </span>
                    <button
                      type="button"
                      data-testid={`perm-${key}`}
                      data-state={state}
                      aria-label={`${entry.label}: ${STATE_LABEL[state]}`}
                      className={`w-16 rounded px-2 py-1 text-xs ${state === 'allow' ? 'bg-success text-white' : state === 'deny' ? 'bg-danger text-white' : 'bg-bg-input'}`}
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
