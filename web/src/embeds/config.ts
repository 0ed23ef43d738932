import { WEB_DOMAIN } from '../markup/inviteRules';

// Build settings of link embeds: the public oEmbed proxy, the video site whose
// posts and signed file addresses are recognised, and the host names of the
// player services.

declare global {
  interface ImportMetaEnv {
    /** the public oEmbed proxy, asked with ?url= (none: previews come from the realm or central server) */
    readonly VITE_VANTORIA_OEMBED_PROXY?: string;
    /** the video site's host name (posts get a card, signed file addresses a player) */
    readonly VITE_VANTORIA_VIDEO_SITE?: string;
  }
}

const setting = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export interface EmbedConfig {
  /** the service's public web origin, the page origin where the page is not served over http(s) */
  publicWebOrigin: string;
  oembedProxy: string;
  videoSite: string;
  youtubeHosts: readonly string[];
  youtubeShortHosts: readonly string[];
  youtubePlayer: string;
  vimeoHosts: readonly string[];
  vimeoPlayer: string;
  twitchHosts: readonly string[];
  twitchPlayer: string;
  instagramDomain: string;
  instagramPage: string;
  /** hosts of X posts, its former name and the recognised mirrors */
  xHosts: readonly string[];
  kickDomain: string;
}

export const EMBED_CONFIG: EmbedConfig = {
  publicWebOrigin: `https://${WEB_DOMAIN}`,
  oembedProxy: setting(import.meta.env.VITE_VANTORIA_OEMBED_PROXY),
  videoSite: setting(import.meta.env.VITE_VANTORIA_VIDEO_SITE).toLowerCase(),
  youtubeHosts: ['youtube.com', 'www.youtube.com', 'm.youtube.com', 'music.youtube.com'],
  youtubeShortHosts: ['youtu.be'],
  youtubePlayer: 'https://www.youtube.com',
  vimeoHosts: ['vimeo.com', 'www.vimeo.com'],
  vimeoPlayer: 'https://player.vimeo.com',
  twitchHosts: ['twitch.tv', 'www.twitch.tv', 'm.twitch.tv'],
  twitchPlayer: 'https://player.twitch.tv',
  instagramDomain: 'instagram.com',
  instagramPage: 'https://www.instagram.com',
  xHosts: ['x.com', 'www.x.com', 'twitter.com', 'www.twitter.com', 'mobile.twitter.com', 'fxtwitter.com', 'vxtwitter.com', 'fixupx.com', 'nitter.net'],
  kickDomain: 'kick.com',
};
