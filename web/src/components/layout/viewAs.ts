import { createApi } from '../../api/realm';
import { readFailure } from '../../api/errors';
import { RoleSchema, readRecordList } from '../../api/schemas';
import type { SessionUser } from '../../stores/authRules';
import { isPlainObject } from '../../lib/storage';

// The view-as session of the realm in view (viewing the realm with a role's
// permissions), read from the user record, and its two actions.

export interface RoleRecord {
  id: string | number;
  name: string;
  color: string | null;
  permissions: number;
  position: number;
  is_default: number;
}

export interface ViewAsSession {
  roleId: string | number | null;
  roleName: string;
}

/** The session in the user record's `viewAsRole` (an object with id and name, or a role name). */
export function viewAsOf(user: SessionUser | null): ViewAsSession | null {
  const v = user?.viewAsRole;
  if (typeof v === 'string' && v) return { roleId: null, roleName: v };
  if (!isPlainObject(v)) return null;
  const name = typeof v.name === 'string' ? v.name : typeof v.roleName === 'string' ? v.roleName : '';
  const id = typeof v.id === 'string' || typeof v.id === 'number' ? v.id : typeof v.roleId === 'string' || typeof v.roleId === 'number' ? v.roleId : null;
  return name || id !== null ? { roleId: id, roleName: name || String(id) } : null;
}

const rolesOf = (reply: unknown): RoleRecord[] =>
  readRecordList(RoleSchema, Array.isArray(reply) ? reply : isPlainObject(reply) ? reply.roles : [], 'role') as RoleRecord[];

/** The roles to choose from and the one to preselect. */
export async function loadRolesForSwitch(realmUrl: string, session: ViewAsSession): Promise<{ role: RoleRecord | null; roles: RoleRecord[] }> {
  const client = createApi(realmUrl);
  let roles: RoleRecord[];
  try {
    roles = rolesOf((await client.get('/api/roles', { params: { all: 1 } })).data);
  } catch {
    roles = rolesOf((await client.get('/api/roles')).data);
  }
  const current = roles.find((r) => session.roleId !== null && String(r.id) === String(session.roleId));
  const placeholder: RoleRecord | null =
    session.roleId !== null ? { id: session.roleId, name: session.roleName, color: null, permissions: 0, position: 0, is_default: 0 } : null;
  return { role: current ?? placeholder ?? roles[0] ?? null, roles };
}

export interface EndViewAsResult {
  ok: boolean;
  error?: string;
  token?: string;
  user?: unknown;
}

/**
 * Ends the session on the realm: DELETE, then the fresh user record. A failed
 * DELETE leaves the session running on the realm, so it is reported, never
 * taken as ended.
 */
export async function endViewAsSession(realmUrl: string): Promise<EndViewAsResult> {
  const client = createApi(realmUrl);
  try {
    await client.delete('/api/roles/view-as');
  } catch (err) {
    return { ok: false, error: readFailure(err).error ?? 'Failed to end the view-as session. Please try again.' };
  }
  try {
    const me = (await client.get('/api/auth/me')).data as Record<string, unknown>;
    return { ok: true, token: typeof me?.token === 'string' ? me.token : undefined, user: me?.user };
  } catch {
    return { ok: true };
  }
}
