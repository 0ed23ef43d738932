import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useChannelRights } from '../../permissions';
import { EV } from '../../realtime/events';
import { encodeId, realmPort } from '../../stores/channelPort';
import { useChannelStore } from '../../stores/channelStore';
import { useMessageStore } from '../../stores/messageStore';
import { clampMessage, createTypingSignal, MAX_MESSAGE_LENGTH, slowmodeBanner, slowmodeRemaining, slowmodeSeconds } from './composerRules';

// The composer's text path: Enter sends, Shift+Enter makes a new line, at
// most 2,000 characters, the typing signal and slowmode. Attachments,
// completion, scheduling and the rich field come with the full composer.

// The last send per channel lives as long as the page.
const lastSendByChannel = new Map<string, number>();

export interface ComposerProps {
  channelId: string;
  threadId?: string | null;
  allowText?: boolean;
}

/** Drawn anew for every channel (its view is keyed by the channel). */
export function Composer({ channelId, threadId = null, allowText = true }: ComposerProps) {
  const { t } = useTranslation();
  const rights = useChannelRights(channelId);
  const channelSlowmode = useChannelStore((s) => s.channels.find((c) => c.id === channelId)?.slowmode);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [settings, setSettings] = useState<unknown>(null);
  const [now, setNow] = useState(() => Date.now());
  const field = useRef<HTMLTextAreaElement>(null);

  const canSend = threadId ? rights.canSendInThreads : rights.canSend;
  const slowmode = slowmodeSeconds(settings, channelSlowmode);
  const remaining = rights.canBypassSlowmode ? 0 : slowmodeRemaining(lastSendByChannel.get(channelId) ?? null, slowmode, now);

  const typing = useMemo(
    () =>
      createTypingSignal((event) => {
        const socket = realmPort().socket();
        if (socket?.connected) socket.emit(event === 'typing:start' ? EV.typingStart : EV.typingStop, { channelId });
      }),
    [channelId],
  );
  useEffect(() => () => typing.stop(), [typing]);

  useEffect(() => {
    let alive = true;
    realmPort()
      .get(`/api/channels/${encodeId(channelId)}/settings`)
      .then((s) => alive && setSettings(s))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [channelId]);

  // The wait is counted down every second while it runs.
  useEffect(() => {
    if (remaining <= 0) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [remaining]);

  const send = () => {
    if (!canSend || remaining > 0 || !allowText) return;
    const content = text.trim();
    if (!content) return;
    typing.stop();
    const result = useMessageStore.getState().sendMessage(channelId, content, [], threadId);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setError(null);
    setText('');
    if (slowmode > 0) {
      lastSendByChannel.set(channelId, Date.now());
      setNow(Date.now());
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  const placeholder = !allowText ? t('chat.mediaOnlyChannel') : canSend ? t('chat.sendMessagePlaceholder') : t('chat.noSendPermission');
  const banner = slowmodeBanner(slowmode, rights.canBypassSlowmode, remaining);

  return (
    <div className="shrink-0 px-4 pb-4" data-testid="composer">
      {banner && (
        <p className="mb-1 text-xs text-text-muted" data-testid="slowmode-banner">
          {banner}
        </p>
      )}
      <div className="flex items-end gap-2 rounded-lg bg-bg-input px-3 py-2">
        <textarea
          ref={field}
          rows={1}
          value={text}
          maxLength={MAX_MESSAGE_LENGTH}
          disabled={!allowText || !canSend}
          placeholder={placeholder}
          aria-label={placeholder}
          onChange={(e) => {
            const next = clampMessage(e.target.value);
            setText(next);
            typing.input(next);
          }}
          onKeyDown={onKeyDown}
          className="max-h-[376px] min-h-[24px] flex-1 resize-none bg-transparent outline-none"
          style={{ fieldSizing: 'content' } as React.CSSProperties}
        />
        <button
          type="button"
          onClick={send}
          disabled={!canSend || remaining > 0 || !text.trim()}
          title={remaining > 0 ? `Slowmode enabled (${remaining}s left)` : 'Send message'}
          aria-label={remaining > 0 ? `Slowmode enabled (${remaining}s left)` : 'Send message'}
          className="rounded px-2 py-1 text-accent disabled:opacity-50"
        >
          ➤
        </button>
      </div>
      {error && (
        <p role="alert" className="mt-1 text-xs text-danger">
          {error}
        </p>
      )}
    </div>
  );
}
