import { isOfflineStatus } from '../../members/member';
import { useMembersStore } from '../../members/store';

export interface RoleStyleFields {
  roleColor: string | null | undefined;
  roleStyleType: string | null | undefined;
  roleStyleColors: string | null | undefined;
  roleIcon: string | null | undefined;
}

const SEP = '\u0000';

/**
 * The live role style of an author who is online now (their top role as the
 * presence list gives it), else null: the message keeps the style it was
 * sent with. Rows redraw only when that author's style changes.
 */
export function useLiveRoleStyle(userId: string | number | null | undefined): RoleStyleFields | null {
  const key = useMembersStore((s) => {
    if (userId === null || userId === undefined) return null;
    const u = s.onlineById.get(String(userId));
    if (!u || isOfflineStatus(u.status)) return null;
    // a record that says nothing about roles leaves the message's own style
    if (!Object.hasOwn(u, 'roleColor') && !Object.hasOwn(u, 'roleStyleType')) return null;
    return [u.roleColor ?? '', u.roleStyleType ?? '', u.roleStyleColors ?? '', u.roleIcon ?? ''].join(SEP);
  });
  if (key === null) return null;
  const [roleColor, roleStyleType, roleStyleColors, roleIcon] = key.split(SEP).map((v) => (v === '' ? null : v));
  return { roleColor, roleStyleType, roleStyleColors, roleIcon };
}
