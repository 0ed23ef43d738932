import { useRef, useState } from 'react';
import { openMediaViewer } from './LinkEmbed';
import { safeUrl } from '../../lib/safeUrl';
import type { MessageAttachmentRef } from './MessageText';
import { useContentPrefsStore } from '../../settings/contentPrefs';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { contentTagsOf, isGated, otherCoverMark } from './gating';
import { attachmentKind, attachmentsOf, type AttachmentFields } from './MessageAttachments';

// A media batch: one author's run of media messages drawn as one strip of
// tiles, each with its cover, pin mark and hover buttons.

export interface BatchMessage extends AttachmentFields {
  id: string;
  nsfw_tags?: unknown;
  pinned?: boolean | number;
}

export interface MediaBatchRowProps {
  messages: readonly BatchMessage[];
  showHeader: boolean;
  authorName: string;
  authorAvatarUrl?: string | null;
  /** the author owns the realm: "♛ " before the name */
  authorIsOwner?: boolean;
  timestampLabel?: string;
  realmBase: string | null;
  /** per message, by the row's rules */
  canPin: (message: BatchMessage) => boolean;
  canDelete: (message: BatchMessage) => boolean;
  /** MANAGE_MESSAGES or privileged */
  canDeleteBatch: boolean;
  onTogglePin: (message: BatchMessage) => void;
  onDelete: (message: BatchMessage) => void;
}

export const BATCH_TILE = { width: 208, height: 144 } as const;
export const BATCH_SCROLL_PX = 200;

interface Tile {
  message: BatchMessage;
  attachment: MessageAttachmentRef;
  url: string;
  video: boolean;
  tags: string[];
}

export function MediaBatchRow(props: MediaBatchRowProps) {
  const { messages, showHeader, authorName, authorAvatarUrl, authorIsOwner, timestampLabel, realmBase } = props;
  const prefs = useContentPrefsStore();
  const thumbnails = useSettingsStore((s) => s.enableImageThumbnailing);
  const strip = useRef<HTMLDivElement | null>(null);
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(() => new Set());

  const tiles: Tile[] = messages.flatMap((message) =>
    attachmentsOf(message).flatMap((attachment) => {
      const url = safeUrl(attachment.url, realmBase);
      const kind = attachmentKind(attachment);
      if (!url || (kind !== 'image' && kind !== 'video')) return [];
      return [{ message, attachment, url, video: kind === 'video', tags: contentTagsOf(message.nsfw_tags) }];
    }),
  );
  if (tiles.length === 0) return null;
  const shown = tiles.filter((t) => !isGated(t.tags, prefs) || revealed.has(t.message.id));
  const scroll = (by: number) => strip.current?.scrollBy({ left: by, behavior: 'smooth' });
  const avatar = safeUrl(authorAvatarUrl, realmBase);

  return (
    <div className="group/batch relative px-4 pt-2" id={`msg-${messages[0].id}`} data-testid="media-batch">
      {showHeader && (
        <div className="mb-1 flex items-center gap-2">
          {avatar ? (
            <img src={avatar} alt={authorName} width={40} height={40} className="rounded-full" />
          ) : (
            <span className="flex h-10 w-10 items-center justify-center rounded-full bg-accent-fill font-semibold text-white">{authorName.charAt(0).toUpperCase()}</span>
          )}
          <span className="font-semibold">{`${authorIsOwner ? '♛ ' : ''}${authorName}`}</span>
          {timestampLabel && <span className="text-xs text-text-hint">{timestampLabel}</span>}
        </div>
      )}
      {props.canDeleteBatch && (
        <button
          type="button"
          title="Delete all media in this batch"
          className="absolute right-4 top-2 rounded px-2 text-xs text-danger hover:bg-bg-hover"
          onClick={() => useUIStore.getState().openModal('deleteBatch', messages)}
        >
          🗑 Delete batch
        </button>
      )}
      <div className="relative">
        <button type="button" aria-label="Scroll left" title="Scroll left" className="absolute left-0 top-1/2 z-10 -translate-y-1/2 rounded-full bg-bg-elevated px-2" onClick={() => scroll(-BATCH_SCROLL_PX)}>
          ‹
        </button>
        <div ref={strip} className="flex gap-2 overflow-x-auto px-8">
          {tiles.map((t, i) => {
            const gated = isGated(t.tags, prefs) && !revealed.has(t.message.id);
            const pinned = t.message.pinned === true || t.message.pinned === 1;
            const thumb = thumbnails && !t.video ? safeUrl(t.attachment.thumbnailUrl ?? t.attachment.thumbnail_url, realmBase) : null;
            const media = t.video ? (
              <video src={t.url} preload="metadata" muted className="h-full w-full object-cover" />
            ) : (
              <img src={thumb ?? t.url} alt={t.attachment.name ?? ''} loading="lazy" className="h-full w-full object-cover" />
            );
            return (
              <div key={`${t.message.id}-${i}`} className="group/tile relative shrink-0 overflow-hidden rounded" style={BATCH_TILE} data-testid="batch-tile">
                {gated ? (
                  <button type="button" className="h-full w-full" onClick={() => setRevealed(new Set([...revealed, t.message.id]))}>
                    <div className="pointer-events-none h-full w-full blur-xl">{media}</div>
                    <span className="absolute inset-0 flex items-center justify-center text-2xl">{otherCoverMark(t.tags)}</span>
                  </button>
                ) : (
                  <button
                    type="button"
                    className="h-full w-full"
                    onClick={() =>
                      openMediaViewer(
                        shown.map((s) => ({ url: s.url, type: s.attachment.mime ?? (s.video ? 'video' : 'image'), name: s.attachment.name, size: s.attachment.size })),
                        Math.max(0, shown.indexOf(t)),
                      )
                    }
                  >
                    {media}
                  </button>
                )}
                {pinned && (
                  <span className="absolute left-1 top-1 rounded bg-black/60 px-1 text-xs text-white" title="Pinned">
                    📌
                  </span>
                )}
                <div className="absolute right-1 top-1 hidden gap-1 group-hover/tile:flex">
                  {props.canPin(t.message) && (
                    <button type="button" className="rounded bg-black/60 px-1 text-xs text-white" onClick={() => props.onTogglePin(t.message)}>
                      {pinned ? 'Unpin' : 'Pin'}
                    </button>
                  )}
                  {props.canDelete(t.message) && (
                    <button type="button" className="rounded bg-black/60 px-1 text-xs text-white" onClick={() => props.onDelete(t.message)}>
                      Delete
                    </button>
                  )}
                </div>
              </div>
            );
          })}
        </div>
        <button type="button" aria-label="Scroll right" title="Scroll right" className="absolute right-0 top-1/2 z-10 -translate-y-1/2 rounded-full bg-bg-elevated px-2" onClick={() => scroll(BATCH_SCROLL_PX)}>
          ›
        </button>
      </div>
    </div>
  );
}
