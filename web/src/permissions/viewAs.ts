import { create } from 'zustand';
import * as v from 'valibot';
import type { PermissionOverwrite } from './check';

// The view-as session of the realm in view: the realm applies a chosen role
// to the user's own access checks until the session ends.

export interface ViewAsRole {
  id: string | number;
  name: string;
  color?: string | null;
  permissions: number;
  position?: number;
  is_default?: number | boolean;
}

interface ViewAsFields {
  active: boolean;
  serverUrl: string | null;
  role: ViewAsRole | null;
  roles: ViewAsRole[];
  channelOverwritesByChannelId: Record<string, PermissionOverwrite[]>;
  categoryOverwritesByCategoryId: Record<string, PermissionOverwrite[]>;
}

export interface ViewAsState extends ViewAsFields {
  beginSession: (s: {
    serverUrl: string | null;
    role: ViewAsRole;
    roles: ViewAsRole[];
    channelOverwritesByChannelId?: Record<string, PermissionOverwrite[]>;
    categoryOverwritesByCategoryId?: Record<string, PermissionOverwrite[]>;
  }) => void;
  /** Follows the user record: without `viewAsRole` the session ends; with it the session runs on `serverUrl`. */
  syncFromUser: (s: { serverUrl: string | null; user: { viewAsRole?: unknown; permissions?: unknown } | null }) => void;
  endSession: () => void;
}

const EMPTY: ViewAsFields = { active: false, serverUrl: null, role: null, roles: [], channelOverwritesByChannelId: {}, categoryOverwritesByCategoryId: {} };

const roleKey = v.fallback(v.optional(v.union([v.string(), v.number()])), undefined);
/** The view-as session on a user record: the role's id (as `roleId` or `id`) and name. */
const ViewAsRoleSchema = v.looseObject({ roleId: roleKey, id: roleKey, roleName: v.fallback(v.optional(v.string()), undefined) });

export const useViewAsStore = create<ViewAsState>()((set, get) => ({
  ...EMPTY,
  beginSession: ({ serverUrl, role, roles, channelOverwritesByChannelId = {}, categoryOverwritesByCategoryId = {} }) =>
    set({ active: true, serverUrl, role, roles, channelOverwritesByChannelId, categoryOverwritesByCategoryId }),
  syncFromUser: ({ serverUrl, user }) => {
    const parsed = v.safeParse(ViewAsRoleSchema, user?.viewAsRole);
    const s = get();
    if (!parsed.success) {
      if (s.active) set({ ...EMPTY });
      return;
    }
    const record = parsed.output;
    // a session started on another realm ends here
    if (s.active && s.serverUrl !== null && serverUrl !== null && s.serverUrl !== serverUrl) {
      set({ ...EMPTY });
      return;
    }
    const roleId = record.roleId ?? record.id;
    const found = s.roles.find((r) => roleId !== undefined && String(r.id) === String(roleId));
    const role: ViewAsRole = found ?? {
      id: roleId ?? '',
      name: record.roleName ?? String(roleId ?? ''),
      permissions: typeof user?.permissions === 'number' ? user.permissions : 0,
    };
    if (s.active && s.serverUrl === serverUrl && s.role && String(s.role.id) === String(role.id)) return;
    set({ active: true, serverUrl, role });
  },
  endSession: () => set({ ...EMPTY }),
}));
