// The settings dialog's tabs: their order, labels and when each is listed.

export const SETTINGS_TAB_IDS = [
  'profile',
  'server-profiles',
  'account-security',
  'voice',
  'notifications',
  'appearance',
  'emotes-settings',
  'windows',
  'updates',
  'time-format',
  'language',
  'streamer-mode',
  'content-social',
  'zib-lab',
  'central-staff',
  'developer-debug',
] as const;
export type SettingsTabId = (typeof SETTINGS_TAB_IDS)[number];

export const isSettingsTabId = (value: unknown): value is SettingsTabId =>
  (SETTINGS_TAB_IDS as readonly unknown[]).includes(value);

/** What decides which tabs are listed. */
export interface TabListingContext {
  centralAccount: boolean;
  realmCount: number;
  developerUnlocked: boolean;
  accountId: string | null;
  /** The staff account id of this build ("" when none is set). */
  staffAccountId: string;
  userAgent: string;
}

/** The translation key of a tab's label. */
export function tabLabelKey(id: SettingsTabId, userAgent: string): string {
  if (id === 'windows') return /windows/i.test(userAgent) ? 'settings.navWindows' : 'settings.navDesktop';
  const keys: Record<Exclude<SettingsTabId, 'windows'>, string> = {
    profile: 'settings.navProfile',
    'server-profiles': 'settings.navServerProfiles',
    'account-security': 'settings.navAccountSecurity',
    voice: 'settings.navVoice',
    notifications: 'settings.navNotifications',
    appearance: 'settings.navAppearance',
    'emotes-settings': 'settings.navEmotesSettings',
    updates: 'settings.navUpdates',
    'time-format': 'settings.navTimeFormat',
    language: 'settings.navLanguage',
    'streamer-mode': 'settings.navStreamerMode',
    'content-social': 'settings.navContentSocial',
    'zib-lab': 'settings.navZibLab',
    'central-staff': 'settings.navCentralStaff',
    'developer-debug': 'settings.navDeveloperDebug',
  };
  return keys[id];
}

export function isTabListed(id: SettingsTabId, c: TabListingContext): boolean {
  switch (id) {
    case 'server-profiles':
      return c.centralAccount && c.realmCount > 0;
    case 'account-security':
      return c.centralAccount;
    case 'central-staff':
      return c.developerUnlocked && c.staffAccountId !== '' && c.accountId !== null && c.accountId === c.staffAccountId;
    case 'developer-debug':
      return c.developerUnlocked;
    default:
      return true;
  }
}

/** The listed tabs in order, of those that have a view (`available`). */
export function listedTabs(c: TabListingContext, available: ReadonlySet<SettingsTabId>): SettingsTabId[] {
  return SETTINGS_TAB_IDS.filter((id) => available.has(id) && isTabListed(id, c));
}

/**
 * The tab shown first: the requested one when it is listed, else "profile" (or
 * the first listed tab while "profile" has no view). An id that exists but is
 * not listed (the developer tab while locked, account security for a local
 * account) is not opened.
 */
export function initialTabOf(requested: unknown, listed: readonly SettingsTabId[]): SettingsTabId | null {
  if (isSettingsTabId(requested) && listed.includes(requested)) return requested;
  if (listed.includes('profile')) return 'profile';
  return listed[0] ?? null;
}

/** The staff account id set for this build (VITE_VANTORIA_STAFF_ACCOUNT_ID), "" when none or not an id. */
export function staffAccountIdOf(value: unknown): string {
  if (typeof value !== 'string') return '';
  const id = value.trim();
  return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(id) ? id : '';
}

/** "ServerBuild v" + version and, unless unknown, its commit in parentheses. */
export function serverBuildLabelOf(reply: unknown): string {
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  const version = typeof r.version === 'string' && r.version.trim() !== '' ? r.version.trim() : 'unknown';
  const hash = typeof r.gitHash === 'string' && r.gitHash.trim() !== '' ? r.gitHash.trim() : null;
  return `ServerBuild v${version}${version !== 'unknown' && hash ? ` (${hash})` : ''}`;
}
