import { Fragment, memo, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { chooseEmbed, isSelfContained, isSocialAddress, isTwitchAddress } from '../../embeds/classify';
import { EMBED_CONFIG } from '../../embeds/config';
import { LinkEmbed, openMediaViewer, type ViewerItem } from './LinkEmbed';
import { useLinkPreview } from '../../embeds/preview';
import { safeUrl } from '../../lib/safeUrl';
import { formatMessageTime } from '../../lib/time';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { isImageAddress, type ForwardedLink } from '../../markup/context';
import { ExternalAnchor } from './ExternalAnchor';
import { resolveShortcode, useExpressionVersion } from '../../markup/expressions';
import { parseMessage, type Block, type Inline } from '../../markup/parse';
import { expressionImageUrl, type ExpressionToken } from '../../markup/tokens';

// Message text as React elements, from parsed pieces. No text ever becomes
// HTML: every piece is an element or a text node, and every address passed
// the safe-URL helper.

/** An attachment as messages carry it (the realm's upload reply). */
export interface MessageAttachmentRef {
  url: string;
  mime?: string;
  type?: string;
  size?: number;
  name?: string;
  thumbnailUrl?: string | null;
  thumbnail_url?: string | null;
}

export interface MessageTextProps {
  text: string;
  allowLinks?: boolean;
  allowEmbeds?: boolean;
  /** px; else 48 beside other text, the user's emote size when the text is only expressions */
  emoteSize?: number;
  attachments?: readonly MessageAttachmentRef[];
  /** the realm address that relative attachment and expression paths belong to */
  realmBase?: string | null;
}

export const COPY_FEEDBACK_MS = 2000;
const INLINE_EMOTE_PX = 48;
const HEADING_CLASS = ['my-1 text-2xl font-bold', 'my-1 text-xl font-bold', 'my-1 text-lg font-semibold'] as const;
const STICKER_MAX_PX = 150;

interface RenderContext {
  emoteSize: number;
  realmBase: string | null;
  attachments: readonly MessageAttachmentRef[];
  thumbnails: boolean;
}

const mimeOf = (a: MessageAttachmentRef): string => a.mime ?? a.type ?? '';

/** The viewer items of a message's attachments (unsafe addresses left out). */
export function viewerItemsOf(attachments: readonly MessageAttachmentRef[], realmBase: string | null): Array<ViewerItem & { index: number }> {
  return attachments.flatMap((a, index) => {
    const url = safeUrl(a.url, realmBase);
    return url ? [{ url, type: mimeOf(a), name: a.name, size: a.size, index }] : [];
  });
}

function Spoiler({ children }: { children: ReactNode }) {
  const [shown, setShown] = useState(false);
  const reveal = () => setShown(true);
  const onKey = (event: KeyboardEvent<HTMLSpanElement>) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      reveal();
    }
  };
  return shown ? (
    <span className="rounded bg-bg-hover px-0.5" data-spoiler="shown">
      {children}
    </span>
  ) : (
    <span role="button" tabIndex={0} aria-label="Spoiler" className="cursor-pointer rounded bg-text-primary px-0.5 text-text-primary" data-spoiler="hidden" onClick={reveal} onKeyDown={onKey}>
      {children}
    </span>
  );
}

function CodeBlock({ code }: { code: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = () => {
    void navigator.clipboard?.writeText(code).then(
      () => {
        setCopied(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPY_FEEDBACK_MS);
      },
      () => {},
    );
  };
  return (
    <div className="relative my-1">
      <pre className="overflow-x-auto rounded bg-bg-deepest p-2 font-mono text-sm">
        <code>{code}</code>
      </pre>
      <button type="button" className="absolute right-1 top-1 rounded bg-bg-hover px-2 text-xs" onClick={copy}>
        {copied ? 'Copied!' : 'Copy'}
      </button>
    </div>
  );
}

function TokenView({ token, ctx }: { token: ExpressionToken; ctx: RenderContext }) {
  if (token.form === 'bracket') {
    const src = expressionImageUrl(token.address, ctx.realmBase);
    if (!src) return <>{token.raw}</>;
    const label = `:${token.name}:`;
    return token.kind === 'sticker' ? (
      <img src={src} alt={label} title={label} loading="lazy" className="inline-block object-contain" style={{ maxWidth: STICKER_MAX_PX, maxHeight: STICKER_MAX_PX }} />
    ) : (
      <img src={src} alt={label} title={label} loading="lazy" className="inline-block object-contain align-bottom" style={{ height: ctx.emoteSize }} />
    );
  }
  const found = resolveShortcode(token, ctx.realmBase);
  if (!found) return <>{token.raw}</>;
  if (found.kind === 'emoji') return <span title={`:${token.name}:`}>{found.text}</span>;
  const src = safeUrl(found.src, ctx.realmBase);
  if (!src) return <>{token.raw}</>;
  const label = `:${found.name}:`;
  return found.kind === 'sticker' ? (
    <img src={src} alt={label} title={label} loading="lazy" className="inline-block object-contain" style={{ maxWidth: STICKER_MAX_PX, maxHeight: STICKER_MAX_PX }} />
  ) : (
    <img src={src} alt={label} title={label} loading="lazy" className="inline-block object-contain align-bottom" style={{ height: ctx.emoteSize }} />
  );
}

function PlacedImage({ index, ctx }: { index: number; ctx: RenderContext }) {
  const attachment = ctx.attachments[index];
  const url = attachment ? safeUrl(attachment.url, ctx.realmBase) : null;
  if (!attachment || !url) return null;
  const thumb = ctx.thumbnails ? safeUrl(attachment.thumbnailUrl ?? attachment.thumbnail_url, ctx.realmBase) : null;
  const open = () => {
    const items = viewerItemsOf(ctx.attachments, ctx.realmBase);
    const at = items.findIndex((i) => i.index === index);
    openMediaViewer(
      items.map((item) => ({ url: item.url, type: item.type, name: item.name, size: item.size })),
      Math.max(0, at),
    );
  };
  return (
    <button type="button" className="my-1 block" onClick={open}>
      <img src={thumb ?? url} alt={attachment.name ?? ''} loading="lazy" className="max-h-80 max-w-full rounded" />
    </button>
  );
}

function renderInline(pieces: Inline[], ctx: RenderContext): ReactNode[] {
  return pieces.map((p, i) => {
    switch (p.t) {
      case 'text':
        return p.v;
      case 'code':
        return (
          <code key={i} className="rounded bg-bg-deepest px-1 font-mono text-sm">
            {p.v}
          </code>
        );
      case 'bi':
        return (
          <strong key={i}>
            <em>{renderInline(p.c, ctx)}</em>
          </strong>
        );
      case 'b':
        return <strong key={i}>{renderInline(p.c, ctx)}</strong>;
      case 'i':
        return <em key={i}>{renderInline(p.c, ctx)}</em>;
      case 'u':
        return <u key={i}>{renderInline(p.c, ctx)}</u>;
      case 's':
        return <s key={i}>{renderInline(p.c, ctx)}</s>;
      case 'spoiler':
        return <Spoiler key={i}>{renderInline(p.c, ctx)}</Spoiler>;
      case 'link':
        return (
          <ExternalAnchor key={i} href={p.href} className="text-accent-ink hover:underline">
            {p.label}
          </ExternalAnchor>
        );
      case 'invite':
        return (
          <button
            key={i}
            type="button"
            className="text-accent-ink hover:underline"
            onClick={() => useUIStore.getState().openModal('inviteEmbed', { code: p.code, url: p.url })}
          >
            {p.label}
          </button>
        );
      case 'token':
        return <TokenView key={i} token={p.token} ctx={ctx} />;
      case 'img':
        return <PlacedImage key={i} index={p.index} ctx={ctx} />;
    }
  });
}

function renderBlocks(blocks: Block[], ctx: RenderContext): ReactNode[] {
  const out: ReactNode[] = [];
  blocks.forEach((b, i) => {
    switch (b.t) {
      case 'pre':
        out.push(<CodeBlock key={i} code={b.v} />);
        break;
      case 'heading': {
        const Tag = (['h1', 'h2', 'h3'] as const)[b.level - 1];
        out.push(
          <Tag key={i} className={HEADING_CLASS[b.level - 1]}>
            {renderInline(b.c, ctx)}
          </Tag>,
        );
        break;
      }
      case 'quote':
        out.push(
          <blockquote key={i} className="border-l-4 border-text-muted pl-2">
            {b.lines.map((line, n) => (
              <Fragment key={n}>
                {n > 0 && <br />}
                {renderInline(line, ctx)}
              </Fragment>
            ))}
          </blockquote>,
        );
        break;
      case 'line':
        if (blocks[i - 1]?.t === 'line') out.push(<br key={`br${i}`} />);
        out.push(<Fragment key={i}>{renderInline(b.c, ctx)}</Fragment>);
        break;
    }
  });
  return out;
}

function Forwarded({ link }: { link: ForwardedLink }) {
  const timeFormat = useSettingsStore((s) => s.timeFormat);
  return (
    <div data-testid="forwarded-link">
      <div className="text-xs text-text-hint">
        {`↗ Forwarded from ${link.realmName}`}
        {link.at !== null && ` • ${formatMessageTime(link.at, timeFormat)}`}
      </div>
      {isImageAddress(link.url) ? (
        <button type="button" className="mt-1 block" onClick={() => openMediaViewer([{ url: link.url, type: 'image' }], 0)}>
          <img src={link.url} alt="" loading="lazy" className="max-h-80 max-w-full rounded" />
        </button>
      ) : (
        <ExternalAnchor href={link.url} className="break-all text-accent-ink hover:underline">
          {link.url}
        </ExternalAnchor>
      )}
    </div>
  );
}

function socialPreviewLoaded(address: string, loaded: boolean): boolean {
  if (!loaded) return false;
  const social = isSocialAddress(address);
  if (social.x || social.instagram || isTwitchAddress(address)) return true;
  try {
    const host = new URL(address).hostname.toLowerCase();
    return host === EMBED_CONFIG.kickDomain || host.endsWith(`.${EMBED_CONFIG.kickDomain}`);
  } catch {
    return false;
  }
}

const NO_ATTACHMENTS: readonly MessageAttachmentRef[] = [];

function MessageTextView({ text, allowLinks = false, allowEmbeds = false, emoteSize, attachments = NO_ATTACHMENTS, realmBase = null }: MessageTextProps) {
  useExpressionVersion();
  const userEmoteSize = useSettingsStore((s) => s.emoteSizePx);
  const thumbnails = useSettingsStore((s) => s.enableImageThumbnailing);
  const parsed = parseMessage(typeof text === 'string' ? text : '', { allowLinks, attachmentCount: attachments.length });

  const embedAddress = parsed.kind === 'markup' && allowEmbeds ? parsed.firstLink : null;
  const choice = embedAddress ? chooseEmbed(embedAddress) : null;
  const wantsPreview = choice !== null && (choice.kind === 'none' || choice.kind === 'twitchCard');
  const preview = useLinkPreview(embedAddress, wantsPreview);

  if (parsed.kind === 'forwarded') return <Forwarded link={parsed.link} />;
  if (parsed.kind === 'plain') {
    return (
      <div className="message-text whitespace-pre-wrap break-words" data-testid="message-text">
        {parsed.text}
      </div>
    );
  }

  const ctx: RenderContext = {
    emoteSize: emoteSize ?? (parsed.expressionsOnly ? userEmoteSize : INLINE_EMOTE_PX),
    realmBase,
    attachments,
    thumbnails,
  };
  const hideText =
    choice !== null && parsed.onlyLink !== null && (isSelfContained(choice) || socialPreviewLoaded(parsed.onlyLink, preview !== null));
  return (
    <div className="message-text whitespace-pre-wrap break-words" data-testid="message-text">
      {!hideText && renderBlocks(parsed.blocks, ctx)}
      {choice && <LinkEmbed choice={choice} preview={preview} />}
    </div>
  );
}

/** Renders message text (realm messages, replies, reactions, threads, direct and group chats). */
export const MessageText = memo(MessageTextView);
