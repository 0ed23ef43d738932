// How a message names someone: a handle, or the realm's alias for everyone.

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** "@" + name preceded by the start or white space and followed by a word boundary or the end, any case. */
export function namesHandle(content: string, handle: string): boolean {
  if (!handle) return false;
  const tail = /\w$/.test(handle) ? '\\b' : '(?=\\W|$)';
  return new RegExp(`(^|\\s)${escape(handle)}${tail}`, 'i').test(content);
}

export const mentionAliasOf = (alias: unknown): string => {
  const a = typeof alias === 'string' && alias.trim() ? alias.trim() : '@everyone';
  return a.startsWith('@') ? a : `@${a}`;
};
