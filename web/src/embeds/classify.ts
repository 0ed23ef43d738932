import { parseInviteLink } from '../markup/inviteRules';
import { safeUrl } from '../lib/safeUrl';
import { EMBED_CONFIG, type EmbedConfig } from './config';

// Which embed an address gets, from the address alone.

export type EmbedChoice =
  | { kind: 'invite'; code: string; url: string }
  | { kind: 'image'; url: string }
  | { kind: 'video'; url: string }
  | { kind: 'audio'; url: string }
  | { kind: 'pdf'; url: string }
  | { kind: 'frame'; service: 'youtube' | 'youtubeShorts' | 'vimeo' | 'twitch' | 'instagram'; src: string; title: string; allow?: string; url: string }
  | { kind: 'videoPost'; url: string; site: string; name: string }
  | { kind: 'twitchCard'; url: string; channel: string; host: string }
  | { kind: 'none'; url: string };

export const YOUTUBE_ALLOW = 'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture';

/** The page's origin when served over http(s), else the service's public web origin. */
export function pageOriginFor(location: { protocol?: string; origin?: string } | null | undefined, config: EmbedConfig = EMBED_CONFIG): string {
  if (location && (location.protocol === 'http:' || location.protocol === 'https:') && location.origin) return location.origin;
  return config.publicWebOrigin;
}

function currentLocation(): { protocol?: string; origin?: string; hostname?: string } | null {
  try {
    return globalThis.location ?? null;
  } catch {
    return null;
  }
}

const servedOverHttp = (loc: { protocol?: string } | null): boolean => loc?.protocol === 'http:' || loc?.protocol === 'https:';

const onDomain = (host: string, domain: string): boolean => domain !== '' && (host === domain || host.endsWith(`.${domain}`));

const YOUTUBE_ID = /^[A-Za-z0-9_-]{6,64}$/;

function youtubeOf(url: URL, config: EmbedConfig): { id: string; shorts: boolean } | null {
  const host = url.hostname.toLowerCase();
  if (config.youtubeShortHosts.includes(host)) {
    const id = url.pathname.split('/')[1] ?? '';
    return YOUTUBE_ID.test(id) ? { id, shorts: false } : null;
  }
  if (!config.youtubeHosts.includes(host)) return null;
  const shorts = /^\/shorts\/([^/]+)\/?$/.exec(url.pathname);
  if (shorts) return YOUTUBE_ID.test(shorts[1]) ? { id: shorts[1], shorts: true } : null;
  const v = url.searchParams.get('v');
  return v && YOUTUBE_ID.test(v) ? { id: v, shorts: false } : null;
}

/** The address's twitch channel, or null. */
function twitchChannelOf(url: URL, config: EmbedConfig): string | null {
  if (!config.twitchHosts.includes(url.hostname.toLowerCase())) return null;
  const segments = url.pathname.split('/').filter(Boolean);
  return segments.length === 1 && /^[A-Za-z0-9_]{3,25}$/.test(segments[0]) ? segments[0] : null;
}

function signedVideoFile(url: URL, config: EmbedConfig): boolean {
  const host = url.hostname.toLowerCase();
  if (!config.videoSite || !host.endsWith(`.${config.videoSite}`) || url.pathname !== '/view') return false;
  const q = url.searchParams;
  return (
    /^[0-9a-f]{32,128}$/i.test(q.get('hash') ?? '') &&
    /\.(mp4|webm|ogg)$/i.test(q.get('filename') ?? '') &&
    q.has('path') &&
    /^\d{6,}$/.test(q.get('expires') ?? '')
  );
}

/**
 * The embed for a message's first address. `location` is the page's location
 * (the shell's own scheme is not http, so some players become cards there).
 */
export function chooseEmbed(address: string, config: EmbedConfig = EMBED_CONFIG, location = currentLocation()): EmbedChoice | null {
  const safe = safeUrl(address);
  if (!safe) return null;
  const invite = parseInviteLink(safe);
  if (invite) return { kind: 'invite', code: invite.code, url: invite.canonical };

  const url = new URL(safe);
  const lower = safe.toLowerCase();
  const path = lower.replace(/[?#].*$/, '');
  if (/\.(png|jpe?g|gif|webp|apng)$/.test(path)) return { kind: 'image', url: safe };
  if (/\.(mp4|webm|ogg)$/.test(path) || signedVideoFile(url, config)) return { kind: 'video', url: safe };
  if (/\.(mp3|wav|m4a|aac|flac)$/.test(path)) return { kind: 'audio', url: safe };
  if (/\.pdf$/.test(path)) return { kind: 'pdf', url: safe };

  const origin = pageOriginFor(location, config);
  const youtube = youtubeOf(url, config);
  if (youtube) {
    const query = new URLSearchParams({ rel: '0', modestbranding: '1', playsinline: '1', origin, widget_referrer: origin });
    return {
      kind: 'frame',
      service: youtube.shorts ? 'youtubeShorts' : 'youtube',
      src: `${config.youtubePlayer}/embed/${encodeURIComponent(youtube.id)}?${query}`,
      title: youtube.shorts ? 'YouTube Shorts embed' : 'YouTube embed',
      allow: YOUTUBE_ALLOW,
      url: safe,
    };
  }

  const host = url.hostname.toLowerCase();
  const vimeo = config.vimeoHosts.includes(host) ? /^\/(\d+)(?:\/|$)/.exec(url.pathname) : null;
  if (vimeo) {
    return { kind: 'frame', service: 'vimeo', src: `${config.vimeoPlayer}/video/${vimeo[1]}`, title: 'Vimeo embed', allow: 'autoplay; picture-in-picture', url: safe };
  }

  const channel = twitchChannelOf(url, config);
  if (channel && servedOverHttp(location)) {
    const parent = (location as { hostname?: string }).hostname ?? new URL(origin).hostname;
    const query = new URLSearchParams({ channel, parent, muted: 'true' });
    return { kind: 'frame', service: 'twitch', src: `${config.twitchPlayer}/?${query}`, title: 'Twitch embed', allow: 'autoplay', url: safe };
  }

  const instagram = onDomain(host, config.instagramDomain) ? /^\/(p|reel|tv)\/([A-Za-z0-9_-]+)\/?$/.exec(url.pathname) : null;
  if (instagram) {
    return {
      kind: 'frame',
      service: 'instagram',
      src: `${config.instagramPage}/${instagram[1]}/${instagram[2]}/embed/captioned/`,
      title: 'Instagram embed',
      url: safe,
    };
  }

  if (onDomain(host, config.videoSite)) {
    const post = /^\/video\/([A-Za-z0-9]+)(?:[/_-]([A-Za-z0-9_-]+))?\/?$/.exec(url.pathname);
    if (post) return { kind: 'videoPost', url: safe, site: config.videoSite, name: post[2] || post[1] || host };
  }

  if (channel) return { kind: 'twitchCard', url: safe, channel, host };
  return { kind: 'none', url: safe };
}

/** Embeds drawn without a preview, which make a lone address redundant in the text. */
export const isSelfContained = (choice: EmbedChoice | null): boolean =>
  choice !== null && choice.kind !== 'none' && choice.kind !== 'twitchCard';

/** Addresses of X posts (and its mirrors) and of Instagram, which the oEmbed proxy is not asked about. */
export function isSocialAddress(address: string, config: EmbedConfig = EMBED_CONFIG): { x: boolean; instagram: boolean } {
  try {
    const host = new URL(address).hostname.toLowerCase();
    return { x: config.xHosts.includes(host), instagram: onDomain(host, config.instagramDomain) };
  } catch {
    return { x: false, instagram: false };
  }
}

export const isTwitchAddress = (address: string, config: EmbedConfig = EMBED_CONFIG): boolean => {
  try {
    return config.twitchHosts.includes(new URL(address).hostname.toLowerCase());
  } catch {
    return false;
  }
};
