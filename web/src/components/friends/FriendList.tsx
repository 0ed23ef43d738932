import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { PersonalRole, RoleAssignments } from '../../friends/records';
import { DEFAULT_ROLE_COLOR, MAX_PERSONAL_ROLES, rolesOfFriend, useFriendsStore } from '../../friends/store';
import { isColour } from '../messages';
import { Button, Checkbox, ConfirmDialog, Input, Modal } from '../ui';
import { FriendCard, StoreError } from './parts';

// The home hub's friend list: filter chips by personal role, the roles'
// counter and dialogs, and per friend the roles assigned to it.

/** A role's colour as a style value: only plain colour forms, else none. */
export const roleColour = (role: Pick<PersonalRole, 'color'>): string | undefined => (isColour(role.color) ? role.color.trim() : undefined);

/** How many friends carry each role. */
export function friendsPerRole(assignments: RoleAssignments, friendIds: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const id of friendIds) for (const roleId of new Set(rolesOfFriend(assignments, id))) counts.set(roleId, (counts.get(roleId) ?? 0) + 1);
  return counts;
}

const friendCount = (n: number) => (n === 1 ? `${n} friend` : `${n} friends`);

function RoleSwatch({ role }: { role: PersonalRole }) {
  return <span aria-hidden className="inline-block h-3 w-3 shrink-0 rounded-full border border-border" style={{ backgroundColor: roleColour(role) }} />;
}

function RoleForm({ initial, submitText, onSubmit, onCancel }: { initial: { name: string; color: string }; submitText: string; onSubmit: (name: string, color: string) => Promise<void>; onCancel: () => void }) {
  const [name, setName] = useState(initial.name);
  const [color, setColor] = useState(initial.color);
  const [busy, setBusy] = useState(false);
  return (
    <form
      className="flex flex-col gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        if (!name.trim() || busy) return;
        setBusy(true);
        void onSubmit(name.trim(), color).finally(() => setBusy(false));
      }}
    >
      <Input label="Role Name" value={name} maxLength={32} onChange={(e) => setName(e.target.value)} />
      <label className="flex items-center gap-2 text-xs font-semibold uppercase text-text-secondary">
        Color
        <input type="color" aria-label="Color" value={color} onChange={(e) => setColor(e.target.value)} className="h-7 w-12 cursor-pointer rounded border border-border bg-transparent" />
      </label>
      <div className="flex justify-end gap-2">
        <Button type="button" variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" disabled={busy || !name.trim()}>
          {submitText}
        </Button>
      </div>
    </form>
  );
}

function CreateRoleDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Modal open onClose={onClose} title={t('friends.createRole')}>
      <RoleForm
        initial={{ name: '', color: DEFAULT_ROLE_COLOR }}
        submitText="Create Role"
        onCancel={onClose}
        onSubmit={async (name, color) => {
          await useFriendsStore.getState().createPersonalRole(name, color);
          if (!useFriendsStore.getState().error) onClose();
        }}
      />
      <StoreError />
    </Modal>
  );
}

function ManageRolesDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const roles = useFriendsStore((s) => s.personalRoles);
  const assignments = useFriendsStore((s) => s.roleAssignments);
  const friends = useFriendsStore((s) => s.friends);
  const counts = useMemo(() => friendsPerRole(assignments, friends.map((f) => f.id)), [assignments, friends]);
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<PersonalRole | null>(null);
  return (
    <Modal open onClose={onClose} title={t('friends.manageRolesTitle')}>
      <p className="mb-2 text-sm text-text-secondary">{t('friends.manageRolesHint')}</p>
      {roles.length === 0 ? (
        <p className="text-sm text-text-hint">No personal roles yet.</p>
      ) : (
        <ul className="flex max-h-96 flex-col gap-1 overflow-y-auto" data-testid="personal-role-list">
          {roles.map((role) =>
            editing === role.id ? (
              <li key={role.id} className="rounded bg-bg-sidebar p-2">
                <RoleForm
                  initial={{ name: role.name, color: /^#[0-9a-f]{6}$/i.test(role.color ?? '') ? role.color! : DEFAULT_ROLE_COLOR }}
                  submitText="Save"
                  onCancel={() => setEditing(null)}
                  onSubmit={async (name, color) => {
                    await useFriendsStore.getState().updatePersonalRole(role.id, name, color);
                    if (!useFriendsStore.getState().error) setEditing(null);
                  }}
                />
              </li>
            ) : (
              <li key={role.id} className="flex items-center gap-2 rounded bg-bg-sidebar px-2 py-1 text-sm">
                <RoleSwatch role={role} />
                <span className="min-w-0 flex-1 truncate" style={{ color: roleColour(role) }}>
                  {role.name}
                </span>
                <span className="text-xs text-text-hint">{friendCount(counts.get(role.id) ?? 0)}</span>
                <Button size="sm" variant="ghost" onClick={() => setEditing(role.id)}>
                  Edit
                </Button>
                <Button size="sm" variant="ghost" onClick={() => setDeleting(role)}>
                  Delete
                </Button>
              </li>
            ),
          )}
        </ul>
      )}
      <StoreError />
      <ConfirmDialog
        open={deleting !== null}
        title={deleting ? `Delete ${deleting.name}?` : ''}
        message={deleting ? `${friendCount(counts.get(deleting.id) ?? 0)} assigned.` : undefined}
        confirmText="Delete"
        variant="danger"
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          const role = deleting;
          setDeleting(null);
          if (role) void useFriendsStore.getState().deletePersonalRole(role.id);
        }}
      />
    </Modal>
  );
}

function AssignRoles({ friendId }: { friendId: string }) {
  const { t } = useTranslation();
  const roles = useFriendsStore((s) => s.personalRoles);
  const assignments = useFriendsStore((s) => s.roleAssignments);
  const assigned = rolesOfFriend(assignments, friendId);
  const [open, setOpen] = useState(false);
  const count = roles.filter((r) => assigned.includes(r.id)).length;
  if (roles.length === 0) return null;
  return (
    <div className="border-t border-border px-2 py-1 text-sm">
      <button type="button" className="flex w-full items-center justify-between text-left text-text-secondary hover:text-text-primary" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span>{t('friends.assignRoles')}</span>
        <span className="text-xs">{t('friends.assignedCount', { count })}</span>
      </button>
      {open && (
        <ul className="mt-1 flex flex-wrap gap-2">
          {roles.map((role) => (
            <li key={role.id}>
              <label className="flex items-center gap-1">
                <Checkbox checked={assigned.includes(role.id)} onChange={(e) => void useFriendsStore.getState().setFriendRoleAssigned(friendId, role.id, e.target.checked)} />
                <RoleSwatch role={role} />
                <span style={{ color: roleColour(role) }}>{role.name}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function FriendList() {
  const { t } = useTranslation();
  const friends = useFriendsStore((s) => s.friends);
  const roles = useFriendsStore((s) => s.personalRoles);
  const assignments = useFriendsStore((s) => s.roleAssignments);
  const [filter, setFilter] = useState<string | null>(null);
  const [dialog, setDialog] = useState<'create' | 'manage' | null>(null);

  useEffect(() => void useFriendsStore.getState().loadPersonalRoles(), []);

  // a deleted role's chip goes with it
  const activeFilter = filter !== null && roles.some((r) => r.id === filter) ? filter : null;
  const shown = activeFilter === null ? friends : friends.filter((f) => rolesOfFriend(assignments, f.id).includes(activeFilter));
  const full = roles.length >= MAX_PERSONAL_ROLES;
  const chip = (id: string | null, label: string, colour?: string) => (
    <button
      key={id ?? 'all'}
      type="button"
      aria-pressed={activeFilter === id}
      onClick={() => setFilter(id)}
      className={`rounded-full border px-3 py-0.5 text-sm ${activeFilter === id ? 'border-accent bg-bg-hover' : 'border-border hover:bg-bg-hover'}`}
      style={colour ? { color: colour, borderColor: activeFilter === id ? colour : undefined } : undefined}
    >
      {label}
    </button>
  );

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4" data-testid="hub-friend-list">
      <div className="flex flex-wrap items-center gap-2" role="group" aria-label="Filter friends">
        {chip(null, t('friends.allFriends'))}
        {roles.map((r) => chip(r.id, r.name, roleColour(r)))}
      </div>
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="font-semibold text-text-secondary">{t('friends.personalRoles')}</span>
        <span className="text-text-hint" data-testid="personal-role-counter">
          {roles.length}/{MAX_PERSONAL_ROLES}
        </span>
        <Button size="sm" variant="secondary" onClick={() => setDialog('manage')}>
          {t('friends.manageRoles')}
        </Button>
        <Button size="sm" disabled={full} onClick={() => setDialog('create')}>
          {t('friends.createRole')}
        </Button>
      </div>
      <p className="text-xs text-text-hint">{t('friends.rolesNote')}</p>
      <StoreError />
      {friends.length === 0 ? (
        <p className="text-sm text-text-hint">{t('friends.noFriends')}</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {shown.map((f) => (
            <FriendCard key={f.id} friend={f} extra={<AssignRoles friendId={f.id} />} />
          ))}
        </ul>
      )}
      {dialog === 'create' && !full && <CreateRoleDialog onClose={() => setDialog(null)} />}
      {dialog === 'manage' && <ManageRolesDialog onClose={() => setDialog(null)} />}
    </div>
  );
}
