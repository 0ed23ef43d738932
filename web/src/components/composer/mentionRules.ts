// Completion of mentions: "@" at the start or after white space, up to the caret.

export interface MentionItem {
  section: 'System' | 'Roles' | 'Members';
  label: string;
  description?: string;
  insert: string;
}

export interface MentionSources {
  /** The realm's alias that notifies everyone, with its "@". */
  alias: string | null;
  roles: Array<{ name: string; position?: number }>;
  members: Array<{ username: string }>;
}

/** The "@" being typed before the caret: its offset and the text after it, or null. */
export function mentionQuery(value: string, caret: number): { start: number; query: string } | null {
  const before = value.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0 || (at > 0 && !/\s/.test(before[at - 1]))) return null;
  const query = before.slice(at + 1);
  return /[\s]/.test(query) ? null : { start: at, query };
}

/**
 * The items for a query: "@schedule", the alias, up to 6 roles (highest first), up to `memberLimit` members
 * (6 unless given: a group offers 8); at most 12.
 */
export function mentionItems(query: string, sources: MentionSources, memberLimit = 6): MentionItem[] {
  const q = query.toLowerCase();
  const items: MentionItem[] = [];
  if ('schedule'.includes(q)) items.push({ section: 'System', label: '@schedule', description: 'Send at a future time', insert: '@schedule' });
  const alias = sources.alias?.trim();
  if (alias && (q === '' || alias.replace(/^@/, '').toLowerCase().includes(q))) {
    const full = alias.startsWith('@') ? alias : `@${alias}`;
    items.push({ section: 'System', label: full, description: 'Notify all members', insert: full });
  }
  const roles = sources.roles
    .filter((r) => typeof r.name === 'string' && r.name.toLowerCase().includes(q))
    .sort((a, b) => (b.position ?? 0) - (a.position ?? 0))
    .slice(0, 6);
  for (const r of roles) items.push({ section: 'Roles', label: `@${r.name}`, insert: `@${r.name}` });
  const members = sources.members.filter((m) => typeof m.username === 'string' && m.username.toLowerCase().includes(q)).slice(0, memberLimit);
  for (const m of members) items.push({ section: 'Members', label: `@${m.username}`, insert: `@${m.username}` });
  return items.slice(0, 12);
}

/** Replaces from the "@" to the caret with the item and a space. */
export function pickMention(value: string, start: number, caret: number, insert: string): { value: string; caret: number } {
  const text = `${insert} `;
  return { value: value.slice(0, start) + text + value.slice(caret), caret: start + text.length };
}
