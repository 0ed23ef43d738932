import { VoiceMessagePlayer } from './VoiceMessagePlayer';
import { ExternalAnchor } from './ExternalAnchor';
import { safeUrl } from '../../lib/safeUrl';
import { useUIStore } from '../../layout/store';
import { EMBED_CONFIG } from '../../embeds/config';
import type { EmbedChoice } from '../../embeds/classify';
import type { LinkPreview } from '../../embeds/preview';

// The embed under a message's text for its first address: an invite card, a
// direct media element, a player frame, a card, or the link preview card.

export interface ViewerItem {
  url: string;
  type?: string;
  name?: string;
  /** bytes */
  size?: number;
}

export type OpenViewer = (items: ViewerItem[], index: number) => void;

export const openMediaViewer: OpenViewer = (items, index) => useUIStore.getState().openModal('mediaViewer', { items, index });

const MEDIA_MAX = { maxHeight: '42vh' } as const;
const CARD = 'mt-1 max-w-md rounded-lg border-l-4 border-accent bg-bg-elevated p-3';

export interface LinkEmbedProps {
  choice: EmbedChoice;
  preview: LinkPreview | null;
  openViewer?: OpenViewer;
}

export function LinkEmbed({ choice, preview, openViewer = openMediaViewer }: LinkEmbedProps) {
  switch (choice.kind) {
    case 'invite':
      return (
        <div className={CARD} data-testid="invite-embed">
          <div className="text-xs font-semibold uppercase text-text-hint">Vantoria Invite</div>
          <div className="font-semibold">Join server invite</div>
          <div className="break-all text-sm text-text-secondary">{choice.url}</div>
          <button
            type="button"
            className="mt-2 rounded bg-accent-fill px-3 py-1 text-sm text-white"
            onClick={() => useUIStore.getState().openModal('inviteEmbed', { code: choice.code, url: choice.url })}
          >
            Open invite
          </button>
        </div>
      );
    case 'image':
      return (
        <ExternalAnchor href={choice.url} className="mt-1 block w-fit">
          <img src={choice.url} alt="Embed preview" loading="lazy" className="max-w-md rounded" style={MEDIA_MAX} />
        </ExternalAnchor>
      );
    case 'video':
      return <video src={choice.url} controls preload="metadata" className="mt-1 max-w-md rounded" style={MEDIA_MAX} />;
    case 'audio':
      return (
        <div className="mt-1">
          <VoiceMessagePlayer src={choice.url} />
        </div>
      );
    case 'pdf':
      // an outside document never gets scripts, forms or the top window
      return (
        <div className="mt-1 max-w-md">
          <iframe src={choice.url} title="PDF preview" sandbox="" referrerPolicy="no-referrer" className="h-96 w-full rounded border-0 bg-white" />
          <ExternalAnchor href={choice.url} className="text-sm text-accent-ink hover:underline">
            {choice.url}
          </ExternalAnchor>
        </div>
      );
    case 'frame':
      return <PlayerFrame choice={choice} />;
    case 'videoPost':
      return (
        <div className={CARD} data-testid="video-post-embed">
          <div className="text-xs font-semibold uppercase text-text-hint">{choice.site}</div>
          <div className="text-sm">The video embed could not load because of browser restrictions: {choice.name}</div>
          <ExternalAnchor href={choice.url} className="text-sm text-accent-ink hover:underline">
            Open on {choice.site}
          </ExternalAnchor>
        </div>
      );
    case 'twitchCard':
      return <TwitchCard choice={choice} preview={preview} />;
    case 'none':
      return preview ? <PreviewCard address={choice.url} preview={preview} openViewer={openViewer} /> : null;
  }
}

function PlayerFrame({ choice }: { choice: Extract<EmbedChoice, { kind: 'frame' }> }) {
  const common = { src: choice.src, title: choice.title, allow: choice.allow, referrerPolicy: 'strict-origin-when-cross-origin' as const };
  switch (choice.service) {
    case 'youtubeShorts':
      return <iframe {...common} allowFullScreen className="mt-1 rounded border-0" style={{ width: 220, aspectRatio: '9 / 16' }} />;
    case 'instagram':
      return <iframe {...common} loading="lazy" className="mt-1 w-full max-w-md rounded border-0" style={{ height: 740 }} />;
    case 'youtube':
      return <iframe {...common} allowFullScreen className="mt-1 aspect-video w-full max-w-md rounded border-0" />;
    default:
      return <iframe {...common} allowFullScreen className="mt-1 aspect-video w-full max-w-md rounded border-0" />;
  }
}

function TwitchCard({ choice, preview }: { choice: Extract<EmbedChoice, { kind: 'twitchCard' }>; preview: LinkPreview | null }) {
  const avatar = safeUrl(preview?.authorAvatar);
  const name = preview?.authorName || choice.channel;
  return (
    <div className={CARD} data-testid="twitch-card">
      <div className="text-xs font-semibold uppercase text-text-hint">Twitch</div>
      <div className="mt-1 flex items-center gap-3">
        {avatar ? (
          <img src={avatar} alt="" className="h-10 w-10 rounded-full" />
        ) : (
          <span className="flex h-10 w-10 items-center justify-center rounded-full bg-accent-fill text-white">{name.charAt(0).toUpperCase()}</span>
        )}
        <div>
          <div className="font-semibold">{name}</div>
          <div className="text-sm">{preview?.title || `${choice.host}/${choice.channel}`}</div>
        </div>
      </div>
      <p className="mt-1 text-sm text-text-secondary">
        {preview?.description || 'Live Twitch embeds are blocked in the desktop app by Twitch CSP. Open in browser.'}
      </p>
      <ExternalAnchor href={choice.url} className="text-sm text-accent-ink hover:underline">
        Open Twitch stream
      </ExternalAnchor>
    </div>
  );
}

function TextBlock({ preview, href }: { preview: LinkPreview; href?: string }) {
  if (!preview.siteName && !preview.title && !preview.description) return null;
  const body = (
    <>
      <div className="text-xs text-text-hint">{preview.siteName || 'Website'}</div>
      {preview.title && <div className="line-clamp-2 font-semibold">{preview.title}</div>}
      {preview.description && <div className="line-clamp-3 text-sm text-text-secondary">{preview.description}</div>}
    </>
  );
  return href ? (
    <ExternalAnchor href={href} className="block hover:underline">
      {body}
    </ExternalAnchor>
  ) : (
    <div>{body}</div>
  );
}

export function PreviewCard({ address, preview, openViewer = openMediaViewer }: { address: string; preview: LinkPreview; openViewer?: OpenViewer }) {
  const target = safeUrl(preview.url) ?? address;
  if (preview.type === 'kick') {
    const avatar = safeUrl(preview.authorAvatar);
    return (
      <div className={CARD} data-testid="preview-card">
        <div className="text-xs text-text-hint">{preview.siteName || `${EMBED_CONFIG.kickDomain} - VOD`}</div>
        <ExternalAnchor href={target} className="font-semibold text-accent-ink hover:underline">
          {preview.title || `${preview.authorName || 'Streamer'} - Watch on Kick`}
        </ExternalAnchor>
        <div className="mt-1 flex items-center gap-3">
          {avatar && <img src={avatar} alt="" className="h-16 w-16 rounded-full" />}
          {preview.description && <p className="text-sm text-text-secondary">{preview.description}</p>}
        </div>
      </div>
    );
  }
  const mime = (preview.mime ?? '').toLowerCase();
  const image = safeUrl(preview.image);
  if (preview.type === 'media' && image && mime.startsWith('image/')) {
    return (
      <div className={CARD} data-testid="preview-card">
        <button type="button" className="block" onClick={() => openViewer([{ url: image, type: mime }], 0)}>
          <img src={image} alt={preview.title ?? ''} loading="lazy" className="max-w-full rounded" style={MEDIA_MAX} />
        </button>
        <TextBlock preview={preview} href={target} />
      </div>
    );
  }
  if (preview.type === 'media' && mime.startsWith('video/')) {
    const video = safeUrl(preview.url) ?? image;
    return (
      <div className={CARD} data-testid="preview-card">
        {video &&
          (preview.animated ? (
            <video src={video} autoPlay muted loop playsInline className="max-w-full rounded" style={MEDIA_MAX} />
          ) : (
            <video src={video} controls className="max-w-full rounded" style={MEDIA_MAX} />
          ))}
        <TextBlock preview={preview} href={target} />
      </div>
    );
  }
  if (preview.type === 'media' && mime.startsWith('audio/')) {
    return (
      <div className={CARD} data-testid="preview-card">
        <VoiceMessagePlayer src={target} />
        <TextBlock preview={preview} href={target} />
      </div>
    );
  }
  const images = (preview.images && preview.images.length > 0 ? preview.images : image ? [image] : [])
    .map((i) => safeUrl(i))
    .filter((i): i is string => i !== null);
  const items = images.map((url) => ({ url, type: 'image' }));
  return (
    <div className={CARD} data-testid="preview-card">
      <TextBlock preview={preview} href={target} />
      {images.length >= 2 ? (
        <div className="mt-2 grid grid-cols-2 gap-1">
          {images.slice(0, 4).map((url, i) => (
            <button key={url + i} type="button" onClick={() => openViewer(items, i)}>
              <img src={url} alt="" loading="lazy" className="h-32 w-full rounded object-cover" />
            </button>
          ))}
        </div>
      ) : images.length === 1 ? (
        <button type="button" className="mt-2 block" onClick={() => openViewer(items, 0)}>
          <img src={images[0]} alt="" loading="lazy" className="max-w-full rounded" style={MEDIA_MAX} />
        </button>
      ) : null}
    </div>
  );
}
