import { isValidUrl, parseYoutubeChannel, type FavoriteRealm, type SocialProfileConfig, type SocialLink } from './social';

// The "Main Social Profile" form: what it saves, and the texts of the YouTube steps.

export interface RegistryRealm {
  url: string;
  name: string;
  icon?: string | null;
  info?: { name?: unknown; serverIcon?: unknown; serverBanner?: unknown } | null;
}

export interface SocialForm {
  favoriteRealmUrl: string;
  youtubeUrl: string;
  youtubeLabel: string;
  youtubeImage: string;
  youtubeBanner: string;
  youtubeVerified: boolean;
  twitchUrl: string;
}

const sameUrl = (a: string, b: string): boolean => a.trim().toLowerCase().replace(/\/+$/, '') === b.trim().toLowerCase().replace(/\/+$/, '');
const textOr = (x: unknown): string | null => (typeof x === 'string' && x.trim() ? x.trim() : null);

const hostOf = (url: string): string => {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
};

/** The favourite realm chosen on the form: from the registry, else the stored one when it is the same address. */
export function favoriteRealmOf(url: string, registry: readonly RegistryRealm[], stored: FavoriteRealm | null): FavoriteRealm | null {
  if (!url.trim()) return null;
  const entry = registry.find((e) => sameUrl(e.url, url));
  if (entry) {
    return {
      name: textOr(entry.name) ?? textOr(entry.info?.name) ?? hostOf(entry.url),
      url: entry.url,
      icon: textOr(entry.info?.serverIcon) ?? textOr(entry.icon),
      banner: textOr(entry.info?.serverBanner),
    };
  }
  return stored && stored.url && sameUrl(stored.url, url) ? stored : null;
}

/** The configuration the form saves. */
export function configFromForm(form: SocialForm, registry: readonly RegistryRealm[], stored: FavoriteRealm | null): SocialProfileConfig {
  const links: SocialLink[] = [];
  if (isValidUrl(form.youtubeUrl)) {
    links.push({
      type: 'youtube',
      url: form.youtubeUrl.trim(),
      label: textOr(form.youtubeLabel),
      image: isValidUrl(form.youtubeImage) ? form.youtubeImage.trim() : null,
      banner: isValidUrl(form.youtubeBanner) ? form.youtubeBanner.trim() : null,
      verified: form.youtubeVerified,
    });
  }
  if (isValidUrl(form.twitchUrl)) links.push({ type: 'twitch', url: form.twitchUrl.trim(), label: null, image: null, banner: null, verified: false });
  return { favoriteRealm: favoriteRealmOf(form.favoriteRealmUrl, registry, stored), links };
}

/** The configuration as sent: `verified` true or null, as the server stores it. */
export function configBody(config: SocialProfileConfig): Record<string, unknown> {
  return {
    favoriteRealm: config.favoriteRealm,
    links: config.links.map((l) => (l.type === 'youtube' ? { ...l, verified: l.verified ? true : null } : { type: l.type, url: l.url })),
  };
}

export const YOUTUBE_TEXTS = {
  invalidFetch: 'Enter a valid YouTube channel URL, for example https://www.youtube.com/@channel or https://www.youtube.com/c/channel.',
  invalidVerify: 'Enter a valid YouTube channel URL before verifying.',
  bothLoaded: 'YouTube channel image and banner loaded.',
  imageOnly: 'YouTube channel image loaded. Banner was not exposed.',
  nameOnly: 'Channel name filled from URL. YouTube did not expose image/banner metadata.',
  nothing: 'Valid channel URL, but YouTube did not expose image/banner metadata.',
  unsupported: 'Channel name filled from URL. This server does not support YouTube metadata fetch yet.',
  fetchFailed: 'Could not fetch YouTube channel metadata. You can still save the channel URL.',
  finishSignIn: 'Finish YouTube sign-in in your browser to verify this link.',
  verified: 'YouTube link verified. Save profile to keep it in your showcase.',
  failed: 'YouTube link verification failed.',
  pending: 'Verification is still pending. Try again after finishing Google sign-in.',
  notAvailable: 'YouTube verification is not available on this server yet.',
  startFailed: 'Could not start YouTube link verification.',
} as const;

export const VERIFY_POLL_MS = 2000;
export const VERIFY_POLLS = 90;

export { parseYoutubeChannel };

/** The channel name a card shows: the label, else the last meaningful path segment, else the service's default. */
export function channelName(link: Pick<SocialLink, 'type' | 'url' | 'label'>): string {
  if (link.label) return link.label;
  try {
    const segments = new URL(link.url).pathname.split('/').filter((s) => s && !['c', 'user', 'channel', 'videos', 'featured'].includes(s));
    const last = segments[segments.length - 1];
    if (last) return decodeURIComponent(last);
  } catch {
    // fall through
  }
  return link.type === 'youtube' ? 'YouTube Channel' : 'Twitch Channel';
}
