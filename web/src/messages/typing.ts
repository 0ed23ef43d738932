// The typing state itself lives in the members store (one per realm in view).

/** The line under the list, ignoring the user's own name; null when nobody types. */
export function typingText(names: readonly string[], own: string | null): string | null {
  const others = names.filter((n) => n !== own);
  if (others.length === 0) return null;
  if (others.length === 1) return `${others[0]} is typing...`;
  if (others.length === 2) return `${others[0]} and ${others[1]} are typing...`;
  return 'Several people are typing...';
}
