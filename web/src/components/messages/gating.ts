import type { ContentPrefs } from '../../settings/contentPrefs';

// Attachments behind a cover: content tags of a message against the user's
// content preferences, the labels of the tags, and the cover texts.

/** The message's content tags, lower-cased and trimmed (a list, or a comma-separated or JSON text). */
export function contentTagsOf(raw: unknown): string[] {
  let list: unknown[] = [];
  if (Array.isArray(raw)) list = raw;
  else if (typeof raw === 'string' && raw.trim() !== '') {
    try {
      const parsed: unknown = JSON.parse(raw);
      list = Array.isArray(parsed) ? parsed : [raw];
    } catch {
      list = raw.split(',');
    }
  }
  return list.filter((t): t is string => typeof t === 'string').map((t) => t.trim().toLowerCase()).filter(Boolean);
}

const LEWD = new Set(['lewd', 'sexual']);
const GORE = new Set(['gore', 'violence', 'disturbing']);

/** Whether attachments with these tags are covered for a user with these preferences. */
export function isGated(tags: readonly string[], prefs: ContentPrefs): boolean {
  if (tags.length === 0) return false;
  return tags.some(
    (t) =>
      t === 'spoiler' ||
      !prefs.allowNsfw ||
      (LEWD.has(t) && !prefs.nsfwLewds) ||
      (t === 'blood' && !prefs.nsfwBlood) ||
      (GORE.has(t) && !prefs.nsfwGore),
  );
}

const capitalise = (word: string): string => word.charAt(0).toUpperCase() + word.slice(1);

/** Tag labels, without repeats, in order. */
export function tagLabels(tags: readonly string[]): string[] {
  const labels: string[] = [];
  for (const t of tags) {
    let label: string;
    if (t === 'spoiler') label = 'Spoiler';
    else if (LEWD.has(t)) label = 'Lewd';
    else if (t === 'blood') label = 'Blood';
    else if (GORE.has(t)) label = 'Gore';
    else label = t.split(/[_\-\s]+/).filter(Boolean).map(capitalise).join(' ');
    if (label && !labels.includes(label)) labels.push(label);
  }
  return labels;
}

export const onlySpoiler = (tags: readonly string[]): boolean => tags.length > 0 && tags.every((t) => t === 'spoiler');

export interface CoverText {
  title: string;
  /** "Subtags: [...]" on the NSFW cover */
  subtags: string | null;
}

/** The cover of the message's first attachment. */
export function firstCoverText(tags: readonly string[]): CoverText {
  if (onlySpoiler(tags)) return { title: 'Spoiler - Click to reveal', subtags: null };
  const labels = tagLabels(tags);
  return { title: 'NSFW Media - Click to reveal', subtags: `Subtags: [${labels.length > 0 ? labels.join(', ') : 'Tagged'}]` };
}

/** The cover mark of the other attachments. */
export const otherCoverMark = (tags: readonly string[]): string => (onlySpoiler(tags) ? '🙈' : '🔞');
