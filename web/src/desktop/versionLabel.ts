// Which desktop build the page runs in, and the version label of the
// settings dialog's footer.

export type Edition = 'Quenlo' | 'Brisko' | null;

export function detectEdition(w: { electron?: unknown; __KEVRA__?: unknown } = globalThis as never): Edition {
  try {
    if (w.__KEVRA__ !== undefined && w.__KEVRA__ !== null) return 'Quenlo';
    const api = w.electron as Record<string, unknown> | undefined;
    if (api && typeof api.getDesktopSources === 'function') return 'Brisko';
  } catch {
    // unreadable globals: a plain page
  }
  return null;
}

/** "Stable" without a "-" part; "DEV#" + rest for "dev." + rest ("DEV" when empty); else the part in capitals. */
export function channelLabelOf(version: string): string {
  const dash = version.indexOf('-');
  if (dash < 0) return 'Stable';
  const part = version.slice(dash + 1);
  if (part.toLowerCase() === 'dev') return 'DEV';
  if (part.toLowerCase().startsWith('dev.')) {
    const rest = part.slice(4);
    return rest ? `DEV#${rest}` : 'DEV';
  }
  return part.toUpperCase();
}

export function versionLabelOf(clientVersion: string, edition: Edition): string {
  const core = clientVersion.split('-', 1)[0];
  return `Vantoria v${core} · ${channelLabelOf(clientVersion)}${edition ? ` (${edition})` : ''}`;
}
