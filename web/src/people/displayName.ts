/** The name shown for a user: the display name when set, else the username, else the id. */
export function displayNameOf(userId: string, username: string, displayName?: string | null, useNicknames = true): string {
  void useNicknames;
  return displayName?.trim() || username || userId;
}
