import { api } from '../../api';
import { failureText } from '../../api/errors';

export type RemovalKind = 'kick' | 'ban';

export const REASON_MAX = 256;

/** The body of a kick or ban: the trimmed reason, left out when blank. */
export function removalBody(reason: string): { reason?: string } {
  const text = reason.trim().slice(0, REASON_MAX);
  return text ? { reason: text } : {};
}

export const REMOVAL_TEXTS = {
  kick: { title: 'Kick Member', busy: 'Kicking...', failed: 'Failed to kick member.', before: 'Kick ', after: ' from this server? They will be able to rejoin with an invite.' },
  ban: { title: 'Ban Member', busy: 'Banning...', failed: 'Failed to ban member.', before: 'Permanently ban ', after: ' from this server? They will not be able to rejoin.' },
} as const;

/** Kicks or bans a member of the current realm; throws the text to show on failure. */
export async function removeMember(kind: RemovalKind, userId: string, reason: string): Promise<void> {
  try {
    await api.post(`/api/admin/users/${encodeURIComponent(userId)}/${kind}`, removalBody(reason));
  } catch (err) {
    throw new Error(failureText(err, REMOVAL_TEXTS[kind].failed), { cause: err });
  }
}
