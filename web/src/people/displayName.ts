/** The name a user is shown by: the display name, else the username. */
export function displayNameOf(userId: string, username: string, displayName?: string | null, useNicknames = true): string {
  void userId;
  void useNicknames;
  if (typeof displayName === 'string' && displayName.trim() !== '') return displayName;
  return username;
}
