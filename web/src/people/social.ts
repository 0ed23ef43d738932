import { isPlainObject } from '../lib/storage';

// The showcase side of a profile: its configuration (favourite realm and
// channel links), badges with their images, and the online-streak tiers.

export interface FavoriteRealm {
  name: string;
  url: string | null;
  icon: string | null;
  banner: string | null;
}

export interface SocialLink {
  type: 'youtube' | 'twitch';
  url: string;
  label: string | null;
  image: string | null;
  banner: string | null;
  verified: boolean;
}

export interface SocialProfileConfig {
  favoriteRealm: FavoriteRealm | null;
  links: SocialLink[];
}

const trimmedOrNull = (x: unknown): string | null => (typeof x === 'string' && x.trim() ? x.trim() : null);

/** The configuration of a profile; anything but a plain object, or one with nothing in it, reads as none. */
export function normaliseSocialConfig(raw: unknown): SocialProfileConfig | null {
  if (!isPlainObject(raw)) return null;
  let favoriteRealm: FavoriteRealm | null = null;
  const fav = raw.favoriteRealm;
  if (isPlainObject(fav) && trimmedOrNull(fav.name)) {
    favoriteRealm = { name: (fav.name as string).trim(), url: trimmedOrNull(fav.url), icon: trimmedOrNull(fav.icon), banner: trimmedOrNull(fav.banner) };
  }
  const links: SocialLink[] = [];
  if (Array.isArray(raw.links)) {
    for (const entry of raw.links) {
      if (!isPlainObject(entry) || (entry.type !== 'youtube' && entry.type !== 'twitch')) continue;
      const url = trimmedOrNull(entry.url);
      if (!url) continue;
      links.push({ type: entry.type, url, label: trimmedOrNull(entry.label), image: trimmedOrNull(entry.image), banner: trimmedOrNull(entry.banner), verified: entry.verified === true });
    }
  }
  return favoriteRealm || links.length ? { favoriteRealm, links } : null;
}

export const BADGE_TONES = ['neutral', 'accent', 'gold', 'blue', 'green', 'pink', 'purple'] as const;
export type BadgeTone = (typeof BADGE_TONES)[number];
export const toneOf = (tone: string | undefined): BadgeTone => ((BADGE_TONES as readonly string[]).includes(tone ?? '') ? (tone as BadgeTone) : 'accent');

export type BadgeImageKind = 'Beta' | 'Staff' | 'Supporter' | `Year${1 | 2 | 3 | 4 | 5 | 6}`;

export const badgeImagePath = (kind: BadgeImageKind): string => `/badges/Vantoria${kind}.png`;
export const badgeBackgroundPath = (kind: BadgeImageKind): string => `/badges/Vantoria${kind}BG.png`;

const YEAR_AFTER = /\byear[\s_-]*(\d+)/;
const YEAR_BEFORE = /(\d+)[\s_-]*year/;

/** The Year image for n years (1 to 6). */
export const yearKind = (years: number): BadgeImageKind => `Year${Math.min(6, Math.max(1, Math.floor(years))) as 1 | 2 | 3 | 4 | 5 | 6}`;

/** The image of a badge from its id, label and icon, or null. */
export function badgeImageKind(badge: { id: string; label: string; icon?: string }): BadgeImageKind | null {
  const text = [badge.id, badge.label, badge.icon ?? ''].join(' ').toLowerCase();
  if (text.includes('beta')) return 'Beta';
  if (text.includes('staff')) return 'Staff';
  if (text.includes('supporter') || text.includes('sponsor')) return 'Supporter';
  const year = YEAR_AFTER.exec(text) ?? YEAR_BEFORE.exec(text);
  if (year) {
    const n = Number(year[1]);
    if (n >= 1) return yearKind(n);
  }
  return null;
}

export type BadgeGlyph = 'heart' | 'calendar' | 'crown' | 'shield' | 'gem' | 'sparkles' | 'star' | 'bot' | 'globe';

const GLYPHS: Array<[readonly string[], BadgeGlyph]> = [
  [['sponsor', 'supporter', 'heart'], 'heart'],
  [['year', 'anniversary'], 'calendar'],
  [['founder', 'owner'], 'crown'],
  [['verified', 'shield'], 'shield'],
  [['gem', 'perk'], 'gem'],
  [['event', 'sparkles'], 'sparkles'],
];
export const glyphOf = (icon: string | undefined): BadgeGlyph => GLYPHS.find(([names]) => names.includes((icon ?? '').toLowerCase()))?.[1] ?? 'star';

export interface RowBadge {
  id: string;
  label: string;
  description: string;
  tone: BadgeTone;
  glyph: BadgeGlyph;
  image: BadgeImageKind | null;
}

const YEAR_DAYS = 365.2425;

/** Whole years since `joinedSeconds` (0 without a date). */
export function accountYears(joinedSeconds: number | undefined, nowMs: number): number {
  if (joinedSeconds === undefined || !Number.isFinite(joinedSeconds)) return 0;
  return Math.max(0, Math.floor((nowMs / 1000 - joinedSeconds) / (YEAR_DAYS * 86400)));
}

interface BadgeSource {
  isBot: boolean;
  accountType: string;
  badges: ReadonlyArray<{ id: string; label: string; description?: string; icon?: string; tone?: string }>;
}

/** The badges a profile header shows, in order, each id once. */
export function badgeRow(profile: BadgeSource): RowBadge[] {
  const out: RowBadge[] = [];
  const seen = new Set<string>();
  const push = (b: RowBadge) => {
    if (seen.has(b.id)) return;
    seen.add(b.id);
    out.push(b);
  };
  if (profile.isBot) push({ id: 'bot', label: 'BOT', description: 'This is an automated bot account on this realm.', tone: 'purple', glyph: 'bot', image: null });
  if (profile.accountType === 'central') push({ id: 'central', label: 'Central Account', description: 'Uses Vantoria Central identity.', tone: 'blue', glyph: 'globe', image: null });
  for (const b of profile.badges) {
    const label = b.label.trim();
    if (!label) continue;
    push({ id: b.id, label, description: b.description?.trim() || label, tone: toneOf(b.tone), glyph: glyphOf(b.icon), image: badgeImageKind(b) });
  }
  return out;
}

/** The account-age badge from one year on. */
export function accountAgeBadge(years: number): RowBadge | null {
  if (years < 1) return null;
  return { id: `year-${years}`, label: `Year ${years}`, description: `Year ${years} account age badge.`, tone: 'gold', glyph: 'calendar', image: yearKind(years) };
}

export type TierLevel = 'static' | 'subtle' | 'enhanced' | 'elemental' | 'prestige';
export type TierMotif = 'head' | 'tail' | 'claw' | 'crystal' | 'cosmic' | 'paw' | 'element';

export interface StreakTier {
  min: number;
  label: string;
  shape: string;
  tier: TierLevel;
  motif: TierMotif;
  colours: [string, string];
}

export const STREAK_TIERS: readonly StreakTier[] = [
  { min: 0, label: 'Kitten Coin', shape: 'Zib Coin', tier: 'static', motif: 'head', colours: ['#c9a76b', '#8a6a3a'] },
  { min: 4, label: 'Neko Hex', shape: 'Eared Hex', tier: 'static', motif: 'head', colours: ['#9bb5c9', '#5b7890'] },
  { min: 7, label: 'Guardian Zib', shape: 'Eared Shield', tier: 'static', motif: 'head', colours: ['#7fc3a0', '#3f8a66'] },
  { min: 14, label: 'Zib Tome', shape: 'Tome', tier: 'static', motif: 'tail', colours: ['#b48ad6', '#6d4a96'] },
  { min: 21, label: 'Tail Crest', shape: 'Tail Chevron', tier: 'static', motif: 'tail', colours: ['#e29a6c', '#a65a2e'] },
  { min: 30, label: 'Moon Kit', shape: 'Moon Zib', tier: 'subtle', motif: 'head', colours: ['#d6d9f0', '#7c83b8'] },
  { min: 45, label: 'Scratch Mark', shape: 'Claw Angle', tier: 'subtle', motif: 'claw', colours: ['#e26d6d', '#8e2f2f'] },
  { min: 60, label: 'Tail Banner', shape: 'Tail Flag', tier: 'subtle', motif: 'tail', colours: ['#f0c45a', '#b07f14'] },
  { min: 90, label: 'Winged Neko', shape: 'Winged Zib', tier: 'subtle', motif: 'head', colours: ['#a9e4f5', '#4e9bb8'] },
  { min: 120, label: 'Claw Star', shape: 'Claw Star', tier: 'enhanced', motif: 'claw', colours: ['#ffd36b', '#d9822b'] },
  { min: 180, label: 'Crystal Paw', shape: 'Crystal Paw', tier: 'enhanced', motif: 'crystal', colours: ['#8ef0e6', '#3aa6c9'] },
  { min: 240, label: 'Cosmic Zib', shape: 'Cosmic Zib', tier: 'elemental', motif: 'cosmic', colours: ['#8c6bff', '#2b1a6b'] },
  { min: 300, label: 'Tide Paw', shape: 'Water Paw', tier: 'elemental', motif: 'paw', colours: ['#4fb3ff', '#1a4f9c'] },
  { min: 365, label: 'Flame Zib', shape: 'Fire Zib', tier: 'prestige', motif: 'element', colours: ['#ff8a3d', '#c2261b'] },
  { min: 450, label: 'Forest Paw', shape: 'Earth Paw', tier: 'prestige', motif: 'paw', colours: ['#7bd36b', '#2f7a33'] },
  { min: 545, label: 'Sky Whisker', shape: 'Air Whisker', tier: 'prestige', motif: 'head', colours: ['#cfeaff', '#6aa8d9'] },
  { min: 630, label: 'Geo Neko', shape: 'Geo Zib', tier: 'prestige', motif: 'crystal', colours: ['#f5b0d6', '#9c3f7a'] },
  { min: 730, label: 'Mandala Paw', shape: 'Mandala Paw', tier: 'prestige', motif: 'paw', colours: ['#ffe08a', '#d1499b'] },
  { min: 900, label: 'Astral Neko', shape: 'Astral Zib', tier: 'prestige', motif: 'cosmic', colours: ['#e0d4ff', '#5a3fd1'] },
];

/** The tier of a streak of `days` (below 0 counts as 0). */
export function tierOf(days: number): StreakTier {
  const n = Math.max(0, Number.isFinite(days) ? days : 0);
  let found = STREAK_TIERS[0];
  for (const tier of STREAK_TIERS) if (n >= tier.min) found = tier;
  return found;
}

/**
 * What a tier's emblem is drawn with besides its outline and colours:
 * enhanced, elemental and prestige tiers a glowing ring (spinning for
 * enhanced, pulsing otherwise); elemental and prestige flame sparks; prestige
 * star glints; head, cosmic and element motifs ears (pulsing for "Moon Kit"
 * and "Winged Neko"); the tail motif a tail curve; paw, crystal, cosmic and
 * element paw pads; claw marks for the claw motif; subtle tiers pulse whole.
 */
export type EmblemDecoration = 'ring-spin' | 'ring-pulse' | 'sparks' | 'glints' | 'ears' | 'ears-pulse' | 'tail' | 'pads' | 'claws' | 'pulse';

const PULSING_EARS = new Set(['Moon Kit', 'Winged Neko']);

export function tierDecorations(t: Pick<StreakTier, 'label' | 'tier' | 'motif'>): EmblemDecoration[] {
  const out: EmblemDecoration[] = [];
  if (t.tier === 'enhanced') out.push('ring-spin');
  if (t.tier === 'elemental' || t.tier === 'prestige') out.push('ring-pulse', 'sparks');
  if (t.tier === 'prestige') out.push('glints');
  if (t.motif === 'head' || t.motif === 'cosmic' || t.motif === 'element') out.push(PULSING_EARS.has(t.label) ? 'ears-pulse' : 'ears');
  if (t.motif === 'tail') out.push('tail');
  if (t.motif === 'paw' || t.motif === 'crystal' || t.motif === 'cosmic' || t.motif === 'element') out.push('pads');
  if (t.motif === 'claw') out.push('claws');
  if (t.tier === 'subtle') out.push('pulse');
  return out;
}

/** The emblem's title: "Zib Tome - 19 days". */
export const streakTitle = (days: number): string => `${tierOf(days).label} - ${days} ${days === 1 ? 'day' : 'days'}`;

/** The streak the page shows: 0 for an invisible user, else min(99, max(1, badges + 7 × years)). */
export function streakValue(p: { status: string; accountType: string; badges: readonly unknown[] }, years: number): number {
  if (p.status === 'invisible') return 0;
  const count = p.badges.length + (p.accountType === 'central' ? 1 : 0) + (years >= 1 ? 1 : 0);
  return Math.min(99, Math.max(1, count + 7 * years));
}

/** A trimmed http(s) address that parses. */
export function isValidUrl(raw: string): boolean {
  const text = raw.trim();
  if (!/^https?:\/\//i.test(text)) return false;
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
}

export interface YoutubeChannel {
  canonical: string;
  label: string | null;
}

const YOUTUBE_HOST = 'youtube.com';

/** A channel address on the video service (handle, "c/", "user/" or "channel/"), in canonical form; else null. */
export function parseYoutubeChannel(raw: string): YoutubeChannel | null {
  if (!isValidUrl(raw)) return null;
  const url = new URL(raw.trim());
  const host = url.hostname.toLowerCase().replace(/^(www|m)\./, '');
  if (host !== YOUTUBE_HOST) return null;
  const segments = url.pathname.split('/').filter(Boolean);
  const [first, second] = segments;
  if (!first) return null;
  const canonical = (path: string) => `https://www.${YOUTUBE_HOST}/${path}`;
  if (first.startsWith('@') && first.length > 1) return { canonical: canonical(first), label: decodeURIComponent(first) };
  if ((first === 'c' || first === 'user') && second) return { canonical: canonical(`${first}/${second}`), label: decodeURIComponent(second) };
  if (first === 'channel' && second) return { canonical: canonical(`channel/${second}`), label: null };
  return null;
}
