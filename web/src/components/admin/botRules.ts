import { botScopeDefinitions } from '../../lib/botScopes';

// The Bots tab's rules: reading the admin bot list, plugin status texts and
// the scopes a new bot asks for.

export interface AdminBot {
  id: string;
  username: string;
  displayName: string | null;
  bio: string;
  avatar: string | null;
  banner: string | null;
  kind: 'token' | 'plugin';
  pluginStatus: string | null;
  enabled: boolean;
  online: boolean;
  tokenPreview: string | null;
  requestedScopes: string[];
  commandCount: number;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

export function readBots(list: readonly unknown[]): AdminBot[] {
  const out: AdminBot[] = [];
  for (const b of list) {
    if (!isObject(b)) continue;
    const id = typeof b.id === 'number' && Number.isFinite(b.id) ? String(b.id) : text(b.id);
    if (id === null || typeof b.username !== 'string') continue;
    out.push({
      id,
      username: b.username,
      displayName: text(b.displayName),
      bio: typeof b.bio === 'string' ? b.bio : '',
      avatar: text(b.avatar),
      banner: text(b.banner),
      kind: b.kind === 'plugin' ? 'plugin' : 'token',
      pluginStatus: text(b.pluginStatus),
      enabled: b.enabled !== false && b.enabled !== 0,
      online: b.online === true,
      tokenPreview: text(b.tokenPreview),
      requestedScopes: Array.isArray(b.requestedScopes) ? b.requestedScopes.filter((s): s is string => typeof s === 'string') : [],
      commandCount: typeof b.commandCount === 'number' && Number.isFinite(b.commandCount) ? b.commandCount : 0,
    });
  }
  return out;
}

export type StatusTone = 'green' | 'red' | 'amber' | 'muted';

export function pluginStatusTone(status: string | null): StatusTone {
  if (status === 'running') return 'green';
  if (status === 'crashed' || status === 'install_failed') return 'red';
  if (status === 'restarting' || status === 'pending_install' || status === 'installing') return 'amber';
  return 'muted';
}

export function pluginStatusLabel(status: string | null): string {
  switch (status) {
    case 'pending_install':
      return 'awaiting install approval';
    case 'installing':
      return 'installing dependencies…';
    case 'install_failed':
      return 'install failed — see server console';
    default:
      return status ?? 'stopped';
  }
}

/** "Approve Install" or "Retry Install" for a plugin bot that waits or failed; null otherwise. */
export function installAction(bot: AdminBot): string | null {
  if (bot.kind !== 'plugin') return null;
  if (bot.pluginStatus === 'pending_install') return 'Approve Install';
  if (bot.pluginStatus === 'install_failed') return 'Retry Install';
  return null;
}

export const anyInstalling = (bots: readonly AdminBot[]) => bots.some((b) => b.pluginStatus === 'installing');

/** The scopes after one checkbox: the always-requested ones stay, order follows the definitions. */
export function toggleScope(selected: readonly string[], scope: string): string[] {
  const always = botScopeDefinitions.filter((d) => d.always).map((d) => d.scope);
  const next = new Set(selected);
  if (next.has(scope)) next.delete(scope);
  else next.add(scope);
  for (const a of always) next.add(a);
  return botScopeDefinitions.map((d) => d.scope).filter((s) => next.has(s));
}

/** Scopes as the forms show them: the always-requested ones added, in the definitions' order. */
export function normalizeScopes(selected: readonly string[]): string[] {
  const next = new Set(selected);
  for (const d of botScopeDefinitions) if (d.always) next.add(d.scope);
  return botScopeDefinitions.map((d) => d.scope).filter((s) => next.has(s));
}

export const BOT_USERNAME = /^[A-Za-z0-9_]{3,32}$/;

/**
 * The body of a consent choice: every requested scope, as checked when allowed, all false when denied. The
 * always-requested scopes stay on when allowing (an allowed bot without them would ask again at once).
 */
export function consentBody(decision: 'allowed' | 'denied', requested: readonly string[], unchecked: ReadonlySet<string>): { decision: 'allowed' | 'denied'; scopes: Record<string, boolean> } {
  const always = new Set(botScopeDefinitions.filter((d) => d.always).map((d) => d.scope));
  const scopes: Record<string, boolean> = {};
  for (const scope of requested) scopes[scope] = decision === 'allowed' && (always.has(scope) || !unchecked.has(scope));
  return { decision, scopes };
}
