import { createApi } from '../../api/realm';
import { readFailure } from '../../api/errors';
import * as v from 'valibot';
import { plainObject, RoleSchema, readRecordList } from '../../api/schemas';
import type { SessionUser } from '../../auth/authRules';
import { readStored } from '../../lib/schema';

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

const kept = <S extends v.GenericSchema>(schema: S) => v.fallback(v.optional(schema), undefined);
const idLike = v.union([v.string(), v.number()]);
const ViewAsSchema = plainObject({ name: kept(v.string()), roleName: kept(v.string()), id: kept(idLike), roleId: kept(idLike) });

/** The session in the user record's `viewAsRole` (an object with id and name, or a role name). */
export function viewAsOf(user: SessionUser | null): ViewAsSession | null {
  const value = user?.viewAsRole;
  if (typeof value === 'string' && value) return { roleId: null, roleName: value };
  const r = readStored(v.nullable(ViewAsSchema), value, null);
  if (!r) return null;
  const name = r.name ?? r.roleName ?? '';
  const id = r.id ?? r.roleId ?? null;
  return name || id !== null ? { roleId: id, roleName: name || String(id) } : null;
}

/** A realm's roles reply: a bare list, or `{ roles }`. */
const RolesReply = v.fallback(v.union([v.array(v.unknown()), v.pipe(plainObject({ roles: v.unknown() }), v.transform((r) => r.roles))]), []);

const rolesOf = (reply: unknown): RoleRecord[] => readRecordList(RoleSchema, v.parse(RolesReply, reply), 'role') as RoleRecord[];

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
