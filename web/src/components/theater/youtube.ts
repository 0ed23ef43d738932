// The YouTube IFrame player, loaded once from YouTube's public script. Only
// the parts the theater calls are typed here.

export interface YouTubePlayer {
  loadVideoById: (options: { videoId: string; startSeconds?: number }) => void;
  cueVideoById: (options: { videoId: string; startSeconds?: number }) => void;
  seekTo: (seconds: number, allowSeekAhead: boolean) => void;
  playVideo: () => void;
  pauseVideo: () => void;
  getCurrentTime: () => number;
  getDuration: () => number;
  getPlayerState: () => number;
  getVideoData?: () => { video_id?: string } | undefined;
  setVolume: (volume: number) => void;
  mute: () => void;
  unMute: () => void;
  destroy: () => void;
}

export interface YouTubeNamespace {
  Player: new (
    element: HTMLElement,
    options: {
      width: string;
      height: string;
      playerVars: Record<string, number>;
      events: {
        onReady?: () => void;
        onStateChange?: (event: { data: number }) => void;
        onError?: (event: { data: number }) => void;
      };
    },
  ) => YouTubePlayer;
}

declare global {
  interface Window {
    YT?: YouTubeNamespace;
    onYouTubeIframeAPIReady?: () => void;
  }
}

export const YOUTUBE_API_URL = 'https://www.youtube.com/iframe_api';
export const YOUTUBE_READY_TIMEOUT_MS = 10_000;

let loading: Promise<YouTubeNamespace> | null = null;

/**
 * The IFrame API, loading its script once. Fails when the script cannot be
 * fetched or the API is not ready within 10 s (offline, blocked); a later
 * call then tries again.
 */
export function loadYouTubeApi(timeoutMs = YOUTUBE_READY_TIMEOUT_MS): Promise<YouTubeNamespace> {
  if (window.YT?.Player) return Promise.resolve(window.YT);
  loading ??= new Promise<YouTubeNamespace>((resolve, reject) => {
    const fail = (why: string) => {
      loading = null;
      document.getElementById('yt-iframe-api')?.remove();
      reject(new Error(why));
    };
    const timer = setTimeout(() => fail('YouTube IFrame API not ready'), timeoutMs);
    const previous = window.onYouTubeIframeAPIReady;
    window.onYouTubeIframeAPIReady = () => {
      previous?.();
      clearTimeout(timer);
      if (window.YT?.Player) resolve(window.YT);
      else fail('YouTube IFrame API missing');
    };
    if (!document.getElementById('yt-iframe-api')) {
      const script = document.createElement('script');
      script.id = 'yt-iframe-api';
      script.src = YOUTUBE_API_URL;
      script.async = true;
      script.onerror = () => {
        clearTimeout(timer);
        fail('YouTube IFrame API failed to load');
      };
      document.head.appendChild(script);
    }
  });
  return loading;
}

export const YT_STATE_NAMES: Record<number, string> = {
  [-1]: 'unstarted (-1)',
  0: 'ended (0)',
  1: 'playing (1)',
  2: 'paused (2)',
  3: 'buffering (3)',
  5: 'cued (5)',
};
