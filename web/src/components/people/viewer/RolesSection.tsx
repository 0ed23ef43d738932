import { useEffect, useState } from 'react';
import { isPlainObject } from '../../../lib/storage';
import { roleNameStyle } from '../../messages';
import { centralPort, enc, realmPort } from './ports';

export interface ViewerRole {
  id: string;
  name: string;
  color: string | null;
  styleType: string | null;
  styleColors: string | null;
  isDefault: boolean;
}

const textOr = (x: unknown): string | null => (typeof x === 'string' ? x : null);

function roleOf(raw: unknown): ViewerRole | null {
  if (!isPlainObject(raw)) return null;
  const id = typeof raw.id === 'string' || typeof raw.id === 'number' ? String(raw.id) : '';
  const name = textOr(raw.name);
  if (!id || name === null) return null;
  const colours = raw.style_colors ?? raw.styleColors;
  return {
    id,
    name,
    color: textOr(raw.color),
    styleType: textOr(raw.style_type ?? raw.styleType),
    styleColors: typeof colours === 'string' ? colours : Array.isArray(colours) ? JSON.stringify(colours) : null,
    isDefault: raw.is_default === true || raw.is_default === 1 || raw.isDefault === true,
  };
}

export const rolesOf = (list: unknown): ViewerRole[] => (Array.isArray(list) ? list.map(roleOf).filter((r): r is ViewerRole => r !== null) : []);

const idsOf = (list: unknown): string[] => (Array.isArray(list) ? list.filter((x) => typeof x === 'string' || typeof x === 'number').map(String) : []);

/** The default role: the one flagged so, else the role named "Member". */
export function isDefaultRole(role: ViewerRole, all: readonly ViewerRole[]): boolean {
  if (all.some((r) => r.isDefault)) return role.isDefault;
  return role.name === 'Member';
}

function RoleChip({ role, onRemove }: { role: ViewerRole; onRemove?: () => void }) {
  const style = roleNameStyle(role.color, role.styleType, role.styleColors);
  return (
    <span className="inline-flex items-center gap-1 rounded bg-bg-deepest px-2 py-0.5 text-xs" data-testid="role-chip">
      <span aria-hidden className="h-2.5 w-2.5 rounded-full" style={{ background: style.colour ?? '#99aab5' }} />
      <span className={style.className} style={style.style}>
        {role.name}
      </span>
      {onRemove && (
        <button type="button" aria-label={`Remove ${role.name}`} title={`Remove ${role.name}`} onClick={onRemove} className="ml-0.5 text-text-hint hover:text-danger">
          ×
        </button>
      )}
    </span>
  );
}

/**
 * The roles of the profile's user: the user's private roles for them in central context, else the realm roles, which
 * a role manager may change (shown at once, sent as the whole list, put back on failure).
 */
export function RolesSection({ userId, centralId, privateContext, canManage }: { userId: string; centralId: string | null; privateContext: boolean; canManage: boolean }) {
  const [held, setHeld] = useState<ViewerRole[]>([]);
  const [all, setAll] = useState<ViewerRole[]>([]);
  const [editing, setEditing] = useState(false);
  const [updating, setUpdating] = useState(false);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        if (privateContext) {
          const reply = await centralPort.get('/api/friends/personal-roles');
          if (!live || !isPlainObject(reply)) return;
          const roles = rolesOf(reply.roles);
          const assignments = isPlainObject(reply.assignments) ? reply.assignments : {};
          const key = centralId ?? userId;
          const ids = idsOf(Object.hasOwn(assignments, key) ? assignments[key] : []);
          setHeld(roles.filter((r) => ids.includes(r.id)));
          return;
        }
        const reply = await realmPort.get(`/api/profile/${enc(userId)}/roles`);
        if (!live || !isPlainObject(reply)) return;
        const roles = rolesOf(reply.roles);
        const ids = idsOf(reply.roleIds);
        setHeld(ids.length ? roles.filter((r) => ids.includes(r.id)) : roles);
        if (canManage) {
          const list = await realmPort.get('/api/admin/roles');
          if (live) setAll(rolesOf(list));
        }
      } catch {
        // no roles shown
      }
    })();
    return () => {
      live = false;
    };
  }, [userId, centralId, privateContext, canManage]);

  const manage = canManage && !privateContext;
  const change = async (next: ViewerRole[]) => {
    const before = held;
    setHeld(next);
    setUpdating(true);
    try {
      await realmPort.put(`/api/admin/users/${enc(userId)}/roles`, { roleIds: next.map((r) => (/^\d+$/.test(r.id) ? Number(r.id) : r.id)) });
    } catch {
      setHeld(before);
    } finally {
      setUpdating(false);
    }
  };
  const pool = all.length ? all : held;
  const unassigned = all.filter((r) => !held.some((h) => h.id === r.id) && !isDefaultRole(r, all));

  return (
    <section className="flex flex-col gap-1" data-testid="profile-roles">
      <div className="flex items-center justify-between">
        <h3 className="text-xs font-bold uppercase text-text-secondary">{privateContext ? 'Roles (Private)' : 'Roles'}</h3>
        {manage && (
          <button type="button" className="text-xs text-accent-ink" onClick={() => setEditing((e) => !e)}>
            {editing ? 'Close role editor' : 'Manage roles'}
          </button>
        )}
      </div>
      {held.length === 0 && <p className="text-xs text-text-hint">No roles assigned.</p>}
      <div className="flex flex-wrap gap-1">
        {held.map((r) => (
          <RoleChip key={r.id} role={r} onRemove={manage && !isDefaultRole(r, pool) && !updating ? () => void change(held.filter((h) => h.id !== r.id)) : undefined} />
        ))}
      </div>
      {updating && <p className="text-xs text-text-hint">Updating roles...</p>}
      {manage && editing && (
        <div className="flex flex-col gap-1 rounded bg-bg-deepest p-2" data-testid="role-selector">
          <div className="flex items-center justify-between text-xs font-semibold">
            <span>Add Roles</span>
            <button type="button" aria-label="Close role selector" onClick={() => setEditing(false)}>
              ×
            </button>
          </div>
          {unassigned.length === 0 ? (
            <p className="text-xs text-text-hint">No more roles to assign.</p>
          ) : (
            unassigned.map((r) => (
              <button key={r.id} type="button" disabled={updating} className="rounded px-1 text-left text-sm hover:bg-bg-hover" onClick={() => void change([...held, r])}>
                {r.name}
              </button>
            ))
          )}
        </div>
      )}
    </section>
  );
}
