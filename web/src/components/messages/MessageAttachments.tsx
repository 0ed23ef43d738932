import { useEffect, useState } from 'react';
import { openMediaViewer } from './LinkEmbed';
import { safeUrl } from '../../lib/safeUrl';
import { ExternalAnchor } from './ExternalAnchor';
import type { MessageAttachmentRef } from './MessageText';
import { useContentPrefsStore } from '../../settings/contentPrefs';
import { useSettingsStore } from '../../settings/store';
import { contentTagsOf, firstCoverText, isGated, otherCoverMark } from './gating';
import { isVoiceExpired, voiceExpiryLabel } from './voice';
import { VoiceMessagePlayer } from './VoiceMessagePlayer';

// A message's attachments: voice messages with their expiry, videos, images,
// and content covers that a click lifts for all attachments of the message.

/** The fields of a message that carry its attachments. */
export interface AttachmentFields {
  attachments?: readonly MessageAttachmentRef[] | null;
  attachment_url?: string | null;
  attachment_type?: string | null;
  attachment_size?: number | null;
}

/** The attachment list, or the single `attachment_url` with its type and size. */
export function attachmentsOf(message: AttachmentFields): MessageAttachmentRef[] {
  if (Array.isArray(message.attachments) && message.attachments.length > 0) return [...message.attachments];
  if (typeof message.attachment_url === 'string' && message.attachment_url !== '') {
    return [{ url: message.attachment_url, mime: message.attachment_type ?? undefined, size: message.attachment_size ?? undefined }];
  }
  return [];
}

export type AttachmentKind = 'audio' | 'video' | 'pdf' | 'image';

export function attachmentKind(a: MessageAttachmentRef): AttachmentKind {
  const mime = (a.mime ?? a.type ?? '').toLowerCase();
  const path = a.url.toLowerCase().replace(/[?#].*$/, '');
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('video/')) return 'video';
  if (mime === 'application/pdf' || path.endsWith('.pdf')) return 'pdf';
  return 'image';
}

export interface MessageAttachmentsProps {
  attachments: readonly MessageAttachmentRef[];
  /** the message's `nsfw_tags` */
  tags?: unknown;
  realmBase: string | null;
  /** attachment indices already placed in the text ("<?img N>") */
  placed?: readonly number[];
  /** the message's `voice_expires_at` (milliseconds) */
  voiceExpiresAt?: number | null;
  now?: number;
}

const CLOCK_MS = 30_000;

/** The time now, refreshed every 30 s while `active` (expiry badges count down). */
function useClock(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

export function MessageAttachments({ attachments, tags, realmBase, placed = [], voiceExpiresAt, now: fixedNow }: MessageAttachmentsProps) {
  const clock = useClock(fixedNow === undefined && typeof voiceExpiresAt === 'number' && voiceExpiresAt > 0);
  const now = fixedNow ?? clock;
  const prefs = useContentPrefsStore();
  const thumbnails = useSettingsStore((s) => s.enableImageThumbnailing);
  // the covers stay lifted until the message (its attachments) changes
  const [revealedFor, setRevealedFor] = useState<readonly MessageAttachmentRef[] | null>(null);
  const tagList = contentTagsOf(tags);
  const covered = isGated(tagList, prefs) && revealedFor !== attachments;

  const shown = attachments
    .map((a, index) => ({ a, index, url: safeUrl(a.url, realmBase), kind: attachmentKind(a) }))
    .filter((x) => !placed.includes(x.index) && x.url !== null) as Array<{ a: MessageAttachmentRef; index: number; url: string; kind: AttachmentKind }>;
  if (shown.length === 0) return null;

  const viewable = shown.filter((x) => x.kind === 'image' || x.kind === 'video');
  const open = (index: number) =>
    openMediaViewer(
      viewable.map((x) => ({ url: x.url, type: x.a.mime ?? x.a.type ?? (x.kind === 'video' ? 'video' : 'image'), name: x.a.name, size: x.a.size })),
      Math.max(0, viewable.findIndex((x) => x.index === index)),
    );

  return (
    <div className="mt-1 flex flex-wrap gap-2" data-testid="message-attachments">
      {shown.map((x, n) => {
        if (x.kind === 'audio') {
          if (isVoiceExpired(voiceExpiresAt, now)) {
            return (
              <div key={x.index} className="text-sm italic text-text-hint">
                Voice message expired
              </div>
            );
          }
          const badge = voiceExpiryLabel(voiceExpiresAt, now);
          return (
            <div key={x.index} className="flex flex-col gap-1">
              <VoiceMessagePlayer src={x.url} />
              {badge && <span className="text-xs text-text-hint">{badge}</span>}
            </div>
          );
        }
        if (x.kind === 'pdf') {
          // an outside document never gets scripts, forms or the top window
          return (
            <div key={x.index} className="w-full max-w-md">
              <iframe src={x.url} title="PDF preview" sandbox="" referrerPolicy="no-referrer" className="h-96 w-full rounded border-0 bg-white" />
              <ExternalAnchor href={x.url} className="text-sm text-accent-ink hover:underline">
                {x.a.name || x.url}
              </ExternalAnchor>
            </div>
          );
        }
        const thumb = thumbnails ? safeUrl(x.a.thumbnailUrl ?? x.a.thumbnail_url, realmBase) : null;
        const media =
          x.kind === 'video' ? (
            <video src={x.url} controls={!covered} preload="metadata" className="max-h-80 max-w-sm rounded" />
          ) : (
            <img src={thumb ?? x.url} alt={x.a.name ?? ''} loading="lazy" className="max-h-80 max-w-sm rounded" />
          );
        if (covered) {
          const cover = n === 0 ? firstCoverText(tagList) : null;
          return (
            <button
              key={x.index}
              type="button"
              className="relative min-h-36 min-w-52 overflow-hidden rounded bg-bg-elevated"
              data-testid="attachment-cover"
              onClick={() => setRevealedFor(attachments)}
            >
              <div className="pointer-events-none blur-xl">{media}</div>
              <div className="absolute inset-0 flex flex-col items-center justify-center bg-black/50 text-white">
                {cover ? (
                  <>
                    <span className="font-semibold">{cover.title}</span>
                    {cover.subtags && <span className="text-xs">{cover.subtags}</span>}
                  </>
                ) : (
                  <span className="text-2xl">{otherCoverMark(tagList)}</span>
                )}
              </div>
            </button>
          );
        }
        return x.kind === 'video' ? (
          <div key={x.index}>{media}</div>
        ) : (
          <button key={x.index} type="button" className="block" onClick={() => open(x.index)}>
            {media}
          </button>
        );
      })}
    </div>
  );
}
