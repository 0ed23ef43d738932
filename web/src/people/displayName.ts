import { nicknameOf } from './stores';

/**
 * The name to show for a user: the user's private nickname for them (when
 * nicknames are used), else their display name when it has text, else the username.
 */
export function displayNameOf(userId: string, username: string, displayName?: string | null, useNicknames = true): string {
  if (useNicknames) {
    const nickname = nicknameOf(String(userId));
    if (nickname && nickname.trim()) return nickname;
  }
  if (typeof displayName === 'string' && displayName.trim()) return displayName;
  return username;
}
