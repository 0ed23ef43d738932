import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { IMPORT_ONLY_GROUP, PERMISSION_ENTRIES, PERMISSION_GROUPS } from '../../permissions';
import { useAuthStore } from '../../auth/store';
import { useUIStore } from '../../layout/store';
import { finishViewAsSession, viewAsOf } from '../layout';
import { Button, Checkbox, FormError, Select } from '../ui';
import { safeUrl } from '../../lib/safeUrl';
import { realmInView } from '../../realms/port';
import { adminDelete, adminGet, adminPost, adminPut, adminUpload, asList, confirmAction, errorText, notify } from './adminRequest';
import { RoleAppearanceDialog } from './RoleAppearanceDialog';
import {
  NAME_STYLES,
  NEW_ROLE_COLOR,
  appearanceOf,
  nameStyleCss,
  withAppearance,
  memberCounts,
  permissionsLocked,
  readCategories,
  readRoles,
  roleChanged,
  roleSaveBody,
  roleSections,
  rowOn,
  toggleBits,
  type AdminRole,
  type RoleCategory,
} from './roleRules';

const fieldClass = 'rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary';
const ENTRY_BY_KEY = new Map(PERMISSION_ENTRIES.map((e) => [e.key, e]));

interface RolesData {
  roles: AdminRole[];
  categories: RoleCategory[];
  counts: Map<string, number>;
}

async function fetchRolesData(): Promise<RolesData> {
  const [rolesReply, categoriesReply] = await Promise.all([
    adminGet('/api/admin/roles', 'Failed to load roles'),
    adminGet('/api/admin/role-categories', 'Failed to load roles').catch(() => []),
  ]);
  const roles = readRoles(rolesReply);
  const members = await adminGet('/api/admin/users', 'Failed to load role member counts').then(
    (reply) => asList(reply, 'users'),
    () => [],
  );
  return { roles, categories: readCategories(categoriesReply), counts: memberCounts(members, roles) };
}

/** The realm's roles by category, edited in place through edit copies. */
export function RolesTab() {
  const [data, setData] = useState<RolesData | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [copies, setCopies] = useState<ReadonlyMap<string, AdminRole>>(new Map());
  const [openId, setOpenId] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [toggleError, setToggleError] = useState<string | null>(null);
  const viewAs = useAuthStore((s) => viewAsOf(s.user)?.roleName ?? null);
  const realmUrl = useAuthStore((s) => s.serverUrl);
  const readOnly = viewAs !== null;
  const [ending, setEnding] = useState(false);
  const [endError, setEndError] = useState<string | null>(null);
  const [menuId, setMenuId] = useState<string | null>(null);

  const endSession = async () => {
    if (!realmUrl) return;
    setEnding(true);
    setEndError(null);
    const failure = await finishViewAsSession(realmUrl);
    setEnding(false);
    if (failure !== null) setEndError(failure || 'Failed to end the view-as session. Please try again.');
  };

  const copyId = async (role: AdminRole) => {
    setMenuId(null);
    try {
      await navigator.clipboard.writeText(String(role.id));
      notify('Role ID copied');
    } catch {
      notify(`Failed to copy role ID. Role ID: ${role.id}`);
    }
  };

  const viewAsRole = (role: AdminRole) => {
    setMenuId(null);
    const asViewRole = (r: AdminRole) => ({ id: r.id, name: r.name, color: r.color, permissions: r.permissions, position: r.position, is_default: r.is_default ? 1 : 0 });
    useUIStore.getState().openModal('viewRoleAs', { role: asViewRole(role), roles: (data?.roles ?? []).map(asViewRole) });
  };

  const apply = useCallback((next: RolesData) => {
    const ids = new Set(next.roles.map((r) => String(r.id)));
    setCopies((c) => new Map([...c].filter(([id]) => ids.has(id))));
    setOpenId((id) => (id !== null && ids.has(id) ? id : null));
    setData(next);
    setLoadError(null);
  }, []);
  const fail = useCallback((err: unknown) => setLoadError(errorText(err, 'Failed to load roles')), []);
  const load = useCallback(() => fetchRolesData().then(apply, fail), [apply, fail]);

  useEffect(() => {
    let live = true;
    fetchRolesData().then(
      (next) => live && apply(next),
      (err: unknown) => live && fail(err),
    );
    return () => {
      live = false;
    };
  }, [apply, fail]);

  const sections = useMemo(() => (data ? roleSections(data.roles, data.categories, query) : []), [data, query]);
  const openRole = data?.roles.find((r) => String(r.id) === openId) ?? null;
  const openCopy = openId !== null ? (copies.get(openId) ?? null) : null;
  const dirty = openRole !== null && openCopy !== null && roleChanged(openRole, openCopy);

  const setCopy = (copy: AdminRole) => setCopies((c) => new Map(c).set(String(copy.id), copy));
  const dropCopy = (id: string) =>
    setCopies((c) => {
      const next = new Map(c);
      next.delete(id);
      return next;
    });

  const toggleOpen = (role: AdminRole) => {
    const id = String(role.id);
    setToggleError(null);
    if (openId === id) {
      const copy = copies.get(id);
      if (copy && roleChanged(role, copy) && !confirmAction('Discard unsaved role changes?')) return;
      dropCopy(id);
      setOpenId(null);
      return;
    }
    setCopy({ ...role });
    setOpenId(id);
  };

  const save = async () => {
    if (!openCopy) return;
    setSaving(true);
    try {
      const reply = await adminPut(`/api/admin/roles/${encodeURIComponent(String(openCopy.id))}`, roleSaveBody(openCopy), 'Failed to update role');
      const merged = readRoles([{ ...openCopy, ...(typeof reply === 'object' && reply !== null && !Array.isArray(reply) ? reply : {}), id: openCopy.id }])[0] ?? openCopy;
      setData((d) => d && { ...d, roles: d.roles.map((r) => (String(r.id) === String(merged.id) ? merged : r)) });
      setCopy({ ...merged });
    } catch (err) {
      notify(errorText(err, 'Failed to update role'));
    } finally {
      setSaving(false);
    }
  };

  // an icon is changed at once, on the role and its edit copy; a reply without the icon reloads the roles
  const setIcon = (role: AdminRole, icon: string | null | undefined) => {
    if (icon === undefined) {
      void load();
      return;
    }
    const id = String(role.id);
    setData((d) => d && { ...d, roles: d.roles.map((r) => (String(r.id) === id ? { ...r, icon } : r)) });
    setCopies((c) => {
      const copy = c.get(id);
      return copy ? new Map(c).set(id, { ...copy, icon }) : c;
    });
  };

  const remove = async (role: AdminRole) => {
    if (!confirmAction(`Are you sure you want to delete the role "${role.name}"?`)) return;
    try {
      await adminDelete(`/api/admin/roles/${encodeURIComponent(String(role.id))}`, 'Failed to delete role');
      dropCopy(String(role.id));
      await load();
    } catch (err) {
      notify(errorText(err, 'Failed to delete role'));
    }
  };

  // rows keep the same handlers across renders: a toggle in the open role redraws that row only
  const latest = useRef<RoleRowActions | null>(null);
  const current: RoleRowActions = {
    toggleOpen,
    toggleMenu: (id) => setMenuId((m) => (m === id ? null : id)),
    viewAs: viewAsRole,
    copyId: (role) => void copyId(role),
    change: (copy) => {
      setToggleError(null);
      setCopy(copy);
    },
    toggleError: setToggleError,
    remove: (role) => void remove(role),
    setIcon,
  };
  useLayoutEffect(() => {
    latest.current = current;
  });
  const rowActions = useMemo<RoleRowActions>(
    () => ({
      toggleOpen: (role) => latest.current?.toggleOpen(role),
      toggleMenu: (id) => latest.current?.toggleMenu(id),
      viewAs: (role) => latest.current?.viewAs(role),
      copyId: (role) => latest.current?.copyId(role),
      change: (copy) => latest.current?.change(copy),
      toggleError: (text) => latest.current?.toggleError(text),
      remove: (role) => latest.current?.remove(role),
      setIcon: (role, icon) => latest.current?.setIcon(role, icon),
    }),
    [],
  );

  if (loadError) return <FormError error={loadError} className="rounded border border-danger p-3 text-sm" />;
  if (!data) return <p className="text-sm text-text-hint">Loading...</p>;

  return (
    <div className="flex flex-col gap-4" data-testid="admin-roles">
      {readOnly && (
        <div className="flex flex-wrap items-center gap-3 rounded bg-accent/20 px-3 py-2 text-sm" data-testid="roles-read-only">
          <span className="flex-1">{`Role settings are read-only while viewing server as ${viewAs}.`}</span>
          <Button size="sm" variant="danger" disabled={ending} onClick={() => void endSession()}>
            End Session
          </Button>
          <FormError error={endError} />
        </div>
      )}
      {!readOnly && <CreateForms categories={data.categories} onCreated={load} />}
      <input className={fieldClass} placeholder="Search Roles" aria-label="Search Roles" value={query} onChange={(e) => setQuery(e.target.value)} />
      {sections.length === 0 && query.trim() !== '' && <p className="text-sm text-text-hint">{`No roles found matching "${query}".`}</p>}
      {sections.map((section) => (
        <section key={section.key} aria-label={section.title} className="flex flex-col gap-1">
          <h4 className="text-xs font-semibold uppercase text-text-hint">{section.title}</h4>
          {section.roles.map((role) => {
            const id = String(role.id);
            const open = openId === id && openCopy !== null;
            return (
              <RoleRow
                key={id}
                role={role}
                count={data.counts.get(id) ?? 0}
                readOnly={readOnly}
                menuOpen={menuId === id}
                actions={rowActions}
                editing={open ? { copy: openCopy, categories: data.categories, toggleError } : null}
              />
            );
          })}
        </section>
      ))}
      {dirty && (
        <div role="status" className="sticky bottom-0 flex items-center gap-3 rounded bg-bg-elevated px-4 py-2 shadow-lg ring-1 ring-border">
          <span className="flex-1 text-sm font-medium">Current Changes are NOT saved!</span>
          <Button size="sm" variant="ghost" onClick={() => openRole && setCopy({ ...openRole })}>
            Discard
          </Button>
          <Button size="sm" onClick={() => void save()} disabled={saving}>
            {saving ? 'Saving...' : 'Apply'}
          </Button>
        </div>
      )}
    </div>
  );
}

interface RoleRowActions {
  toggleOpen: (role: AdminRole) => void;
  toggleMenu: (id: string) => void;
  viewAs: (role: AdminRole) => void;
  copyId: (role: AdminRole) => void;
  change: (copy: AdminRole) => void;
  toggleError: (text: string | null) => void;
  remove: (role: AdminRole) => void;
  setIcon: (role: AdminRole, icon: string | null | undefined) => void;
}

interface RoleRowProps {
  role: AdminRole;
  count: number;
  readOnly: boolean;
  menuOpen: boolean;
  actions: RoleRowActions;
  /** the open role's edit copy and what its editor shows; null for a closed row */
  editing: { copy: AdminRole; categories: RoleCategory[]; toggleError: string | null } | null;
}

/** One role of the list; only the open one carries its editor. */
const RoleRow = memo(function RoleRow({ role, count, readOnly, menuOpen, actions, editing }: RoleRowProps) {
  const id = String(role.id);
  return (
    // positioned: each row is painted on its own, so a change in one row repaints that row and not the list
    <div className="relative rounded border border-border" data-testid={`role-row-${id}`}>
      <div className="flex items-center gap-2 px-3 py-2">
        <RoleIcon role={role} />
        <span className="min-w-0 flex-1 truncate font-medium">
          <span style={nameStyleCss(appearanceOf(role))}>{role.name}</span>
        </span>
        {role.is_default && <span className="rounded bg-bg-hover px-1.5 text-xs">Default</span>}
        {role.mentionable && <span className="rounded bg-bg-hover px-1.5 text-xs">Mentionable</span>}
        <span className="text-xs text-text-hint">{count === 1 ? '1 member' : `${count} members`}</span>
        <Button size="sm" variant="secondary" disabled={readOnly} title={readOnly ? 'Editing roles is disabled while viewing as a role.' : undefined} onClick={() => actions.toggleOpen(role)}>
          {editing ? 'Close' : 'Edit'}
        </Button>
        <span className="relative">
          <Button
            size="sm"
            variant="ghost"
            aria-label="Role actions"
            aria-expanded={menuOpen}
            disabled={readOnly}
            title={readOnly ? 'Role actions are disabled while viewing as a role.' : undefined}
            onClick={() => actions.toggleMenu(id)}
          >
            ⋯
          </Button>
          {menuOpen && (
            <span role="menu" className="absolute right-0 z-10 mt-1 flex w-48 flex-col rounded border border-border bg-bg-elevated p-1 shadow-lg">
              <button type="button" role="menuitem" className="rounded px-2 py-1 text-left hover:bg-bg-hover" onClick={() => actions.viewAs(role)}>
                View Server As Role
              </button>
              <button type="button" role="menuitem" className="rounded px-2 py-1 text-left hover:bg-bg-hover" onClick={() => actions.copyId(role)}>
                Copy Role ID
              </button>
            </span>
          )}
        </span>
      </div>
      {editing && (
        <RoleEditor
          role={role}
          copy={editing.copy}
          categories={editing.categories}
          onChange={actions.change}
          onToggleError={actions.toggleError}
          toggleError={editing.toggleError}
          onDelete={() => actions.remove(role)}
          onIcon={(icon) => actions.setIcon(role, icon)}
        />
      )}
    </div>
  );
});

interface RoleEditorProps {
  role: AdminRole;
  copy: AdminRole;
  categories: RoleCategory[];
  onChange: (copy: AdminRole) => void;
  onToggleError: (text: string | null) => void;
  toggleError: string | null;
  onDelete: () => void;
  /** the new icon path, null when removed, undefined when the reply did not say */
  onIcon: (icon: string | null | undefined) => void;
}

/** The role's icon, else a dot in its colour. */
function RoleIcon({ role }: { role: AdminRole }) {
  const src = safeUrl(role.icon, realmInView());
  if (src) return <img src={src} alt="" className="h-4 w-4 shrink-0 rounded object-contain" data-testid="role-icon" />;
  return <span className="h-3 w-3 shrink-0 rounded-full" style={{ backgroundColor: role.color ?? NEW_ROLE_COLOR }} aria-hidden />;
}

function AppearanceButton({ name, value, onApply }: { name: string; value: Parameters<typeof appearanceOf>[0]; onApply: (a: ReturnType<typeof appearanceOf>) => void }) {
  const [open, setOpen] = useState(false);
  const a = appearanceOf(value);
  return (
    <>
      <Button size="sm" variant="secondary" onClick={() => setOpen(true)}>
        <span className="sr-only">Role </span>
        <span className="mr-2 inline-block h-3 w-3 rounded-full align-middle" style={{ backgroundColor: value.color ?? NEW_ROLE_COLOR }} aria-hidden />
        {`Appearance: ${NAME_STYLES.find((s) => s.id === a.style)?.label ?? 'Solid'}`}
      </Button>
      {open && <RoleAppearanceDialog name={name} initial={a} onApply={onApply} onClose={() => setOpen(false)} />}
    </>
  );
}

function RoleIconField({ role, onIcon }: { role: AdminRole; onIcon: RoleEditorProps['onIcon'] }) {
  const [busy, setBusy] = useState(false);
  const path = `/api/admin/roles/${encodeURIComponent(String(role.id))}/icon`;
  const upload = async (file: File) => {
    setBusy(true);
    try {
      const reply = await adminUpload(path, 'file', file, 'Failed to upload icon');
      const icon = typeof reply === 'object' && reply !== null && Object.hasOwn(reply, 'icon') ? (reply as { icon: unknown }).icon : undefined;
      onIcon(typeof icon === 'string' && icon !== '' ? icon : undefined);
    } catch (err) {
      notify(errorText(err, 'Failed to upload icon'));
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    setBusy(true);
    try {
      await adminDelete(path, 'Failed to remove icon');
      onIcon(null);
    } catch (err) {
      notify(errorText(err, 'Failed to remove icon'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex items-center gap-2 text-sm" data-testid="role-icon-field">
      <span>Role Icon</span>
      <RoleIcon role={role} />
      <label className={`cursor-pointer rounded border border-border px-2 py-1 ${busy ? 'opacity-50' : ''}`}>
        Upload Icon
        <input
          type="file"
          accept="image/png,image/webp,image/gif"
          hidden
          disabled={busy}
          aria-label="Role icon file"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void upload(file);
          }}
        />
      </label>
      {role.icon && (
        <Button size="sm" variant="ghost" disabled={busy} onClick={() => void remove()}>
          Remove Icon
        </Button>
      )}
    </div>
  );
}

function RoleEditor({ role, copy, categories, onChange, onToggleError, toggleError, onDelete, onIcon }: RoleEditorProps) {
  // a stored value these bits cannot be written back from without loss: kept as it is
  const locked = permissionsLocked(role.permissions);
  // the permission rows keep one handler that reads the copy as it stands, so a toggle redraws its own row only
  const latestCopy = useRef(copy);
  useLayoutEffect(() => {
    latestCopy.current = copy;
  });
  const toggle = useCallback(
    (mask: bigint) => {
      const current = latestCopy.current;
      const result = toggleBits(current.permissions, mask);
      if ('error' in result) onToggleError(result.error);
      else onChange({ ...current, permissions: result.value });
    },
    [onChange, onToggleError],
  );

  return (
    <div className="flex flex-col gap-3 border-t border-border px-3 py-3" data-testid="role-editor">
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Role Name</span>
        <input className={fieldClass} value={copy.name} maxLength={32} onChange={(e) => onChange({ ...copy, name: e.target.value })} />
      </label>
      <div className="flex flex-wrap gap-4 text-sm">
        <AppearanceButton name={copy.name} value={copy} onApply={(a) => onChange(withAppearance(copy, a))} />
        <label className="flex items-center gap-2">
          <Checkbox checked={copy.mentionable} onChange={(e) => onChange({ ...copy, mentionable: e.target.checked })} />
          <span>Allow anyone to mention this role</span>
        </label>
        <label className="flex items-center gap-2">
          <Checkbox checked={copy.hoist} onChange={(e) => onChange({ ...copy, hoist: e.target.checked })} />
          <span>Display role members separately</span>
        </label>
      </div>
      <RoleIconField role={role} onIcon={onIcon} />
      {!role.is_default && (
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">Category</span>
          <Select className={fieldClass} value={copy.category_id === null ? '' : String(copy.category_id)} onChange={(e) => onChange({ ...copy, category_id: categoryIdOf(categories, e.target.value) })}>
            <option value="">No category</option>
            {categories.map((c) => (
              <option key={String(c.id)} value={String(c.id)}>
                {c.name}
              </option>
            ))}
          </Select>
        </label>
      )}
      {role.is_default && (
        <div className="text-sm">
          <p className="font-medium">Default Permissions</p>
          <p className="text-text-hint">Default role applies to all server members.</p>
        </div>
      )}
      {locked && (
        <p className="rounded border border-danger px-3 py-2 text-sm" data-testid="permissions-locked">
          This role's stored permissions are a negative number, which cannot be edited here without losing permissions. Other changes keep them as stored.
        </p>
      )}
      <FormError error={toggleError} />
      {PERMISSION_GROUPS.map((group) => (
        <fieldset key={group.id} className="flex flex-col gap-1">
          <legend className="mb-1 text-xs font-semibold uppercase text-text-hint">{group.label}</legend>
          {group.keys.map((key) => {
            const entry = ENTRY_BY_KEY.get(key);
            if (!entry?.label) return null;
            return <PermissionRow key={key} entry={entry} on={rowOn(copy.permissions, entry.mask)} locked={locked} onToggle={toggle} />;
          })}
        </fieldset>
      ))}
      <ImportOnlyRows />
      {!role.is_default && (
        <div>
          <Button size="sm" variant="danger" onClick={onDelete}>
            Delete Role
          </Button>
        </div>
      )}
    </div>
  );
}

type PermissionEntry = NonNullable<ReturnType<typeof ENTRY_BY_KEY.get>>;

/** One permission of the open role; drawn again only when it turns on or off. */
const PermissionRow = memo(function PermissionRow({ entry, on, locked, onToggle }: { entry: PermissionEntry; on: boolean; locked: boolean; onToggle: (mask: bigint) => void }) {
  return (
    <label className="flex items-start gap-2 text-sm">
      <Checkbox className="mt-1" checked={on} disabled={locked} onChange={() => onToggle(entry.mask)} />
      <span>
        <span className="block">{entry.label}</span>
        {entry.description && <span className="block text-xs text-text-hint">{entry.description}</span>}
      </span>
    </label>
  );
});

/** The permissions only a template import sets: shown, never editable. */
const ImportOnlyRows = memo(function ImportOnlyRows() {
  return (
    <fieldset className="flex flex-col gap-1">
      <legend className="mb-1 text-xs font-semibold uppercase text-text-hint">{IMPORT_ONLY_GROUP.label}</legend>
      {IMPORT_ONLY_GROUP.rows.map((row) => (
        <label key={row.key} className="flex items-start gap-2 text-sm text-text-hint">
          <Checkbox className="mt-1" checked={false} disabled />
          <span>{row.label}</span>
        </label>
      ))}
    </fieldset>
  );
});

const categoryIdOf = (categories: RoleCategory[], value: string) => categories.find((c) => String(c.id) === value)?.id ?? null;

const CreateForms = memo(function CreateForms({ categories, onCreated }: { categories: RoleCategory[]; onCreated: () => Promise<void> }) {
  const [name, setName] = useState('');
  const [color, setColor] = useState(NEW_ROLE_COLOR);
  const [categoryId, setCategoryId] = useState('');
  const [mentionable, setMentionable] = useState(false);
  const [hoist, setHoist] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [categoryName, setCategoryName] = useState('');
  const [categoryError, setCategoryError] = useState<string | null>(null);

  const createRole = async () => {
    if (!name.trim()) {
      setError('Role name is required');
      return;
    }
    setError(null);
    try {
      await adminPost('/api/admin/roles', { name: name.trim(), color, permissions: 0, mentionable, hoist, categoryId: categoryIdOf(categories, categoryId) }, 'Failed to create role');
      setName('');
      setColor(NEW_ROLE_COLOR);
      setCategoryId('');
      setMentionable(false);
      setHoist(false);
      await onCreated();
    } catch (err) {
      setError(errorText(err, 'Failed to create role'));
    }
  };

  const createCategory = async () => {
    if (!categoryName.trim()) {
      setCategoryError('Category name is required');
      return;
    }
    setCategoryError(null);
    try {
      await adminPost('/api/admin/role-categories', { name: categoryName.trim() }, 'Failed to create role category');
      setCategoryName('');
      await onCreated();
    } catch (err) {
      setCategoryError(errorText(err, 'Failed to create role category'));
    }
  };

  return (
    <div className="flex flex-col gap-3 rounded border border-border p-3">
      <div className="flex flex-wrap items-end gap-2">
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">New Role</span>
          <input className={fieldClass} placeholder="Moderator" maxLength={32} value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        {/* a new role takes only the colour of its appearance */}
        <AppearanceButton name={name} value={{ color, style_type: 'solid', style_colors: null }} onApply={(a) => setColor(withAppearance({ color, style_type: 'solid', style_colors: null }, a).color ?? NEW_ROLE_COLOR)} />
        <Select aria-label="New role category" className={fieldClass} value={categoryId} onChange={(e) => setCategoryId(e.target.value)}>
          <option value="">No category</option>
          {categories.map((c) => (
            <option key={String(c.id)} value={String(c.id)}>
              {c.name}
            </option>
          ))}
        </Select>
        <label className="flex items-center gap-1 text-sm">
          <Checkbox checked={mentionable} onChange={(e) => setMentionable(e.target.checked)} />
          <span>Mentionable</span>
        </label>
        <label className="flex items-center gap-1 text-sm">
          <Checkbox checked={hoist} onChange={(e) => setHoist(e.target.checked)} />
          <span>Display separately</span>
        </label>
        <Button size="sm" onClick={() => void createRole()}>
          Create Role
        </Button>
      </div>
      <FormError error={error} />
      <div className="flex flex-wrap items-end gap-2">
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">New Category</span>
          <input className={fieldClass} placeholder="Staff Roles" value={categoryName} onChange={(e) => setCategoryName(e.target.value)} />
        </label>
        <Button size="sm" variant="secondary" onClick={() => void createCategory()}>
          Create Category
        </Button>
      </div>
      <FormError error={categoryError} />
    </div>
  );
});
