import { useEffect, useRef, useState } from 'react';
import { own } from '../../lib/own';
import { safeUrl } from '../../lib/safeUrl';
import { BOT_DM_MAX_LENGTH, unreadBadge, useBotStore, type BotConversation } from '../../bots/store';
import { realmInView } from '../../realms/port';
import { MessageText } from '../messages';

// The Bot DMs panel: the user's conversations with the realm's bots, shown in
// place of the channel while open.

const SEND_FAILED = 'Failed to send — the bot may be disabled.';

function BotAvatar({ conversation, size = 'h-8 w-8' }: { conversation: Pick<BotConversation, 'avatar' | 'displayName' | 'username'>; size?: string }) {
  const src = safeUrl(conversation.avatar, realmInView());
  const name = conversation.displayName || conversation.username || '?';
  return src ? (
    <img src={src} alt="" className={`${size} shrink-0 rounded-full object-cover`} />
  ) : (
    <span className={`${size} flex shrink-0 items-center justify-center rounded-full bg-accent-fill text-xs text-white`}>{name.slice(0, 1).toUpperCase()}</span>
  );
}

export function BotDmsPanel() {
  const conversations = useBotStore((s) => s.conversations);
  const activeId = useBotStore((s) => s.activeBotDmId);
  const active = conversations.find((c) => c.botId === activeId) ?? null;
  return (
    <section className="flex min-h-0 min-w-0 flex-1" data-testid="bot-dms-panel" aria-label="Bot DMs">
      <aside className="flex w-56 shrink-0 flex-col gap-1 overflow-y-auto border-r border-border p-2">
        <header className="flex items-center justify-between px-1 pb-1">
          <h2 className="text-sm font-semibold">Bot DMs</h2>
          <button type="button" aria-label="Close Bot DMs" className="px-1 text-text-hint hover:text-text-primary" onClick={() => useBotStore.getState().closeBotDms()}>
            ×
          </button>
        </header>
        {conversations.length === 0 && <p className="px-1 text-xs text-text-hint">No bot conversations yet.</p>}
        {conversations.map((c) => (
          <button
            key={c.botId}
            type="button"
            data-testid={`bot-dm-${c.botId}`}
            aria-current={c.botId === activeId ? 'page' : undefined}
            onClick={() => useBotStore.getState().selectBotDm(c.botId)}
            className={`flex items-center gap-2 rounded px-2 py-1 text-left text-sm ${c.botId === activeId ? 'bg-bg-hover' : 'hover:bg-bg-hover'}`}
          >
            <BotAvatar conversation={c} />
            <span className="min-w-0 flex-1 truncate">{c.displayName || c.username}</span>
            {c.unread > 0 && <span className="rounded-full bg-danger-fill px-1.5 text-xs text-white">{unreadBadge(c.unread)}</span>}
          </button>
        ))}
      </aside>
      {active ? <Conversation key={active.botId} conversation={active} /> : <p className="m-auto text-sm text-text-hint">Choose a bot to see its messages.</p>}
    </section>
  );
}

function Conversation({ conversation }: { conversation: BotConversation }) {
  const messages = useBotStore((s) => own(s.messagesByBot, conversation.botId));
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const end = useRef<HTMLLIElement>(null);
  const name = conversation.displayName || conversation.username;

  useEffect(() => {
    end.current?.scrollIntoView?.({ block: 'end' });
  }, [messages?.length]);

  const send = async () => {
    const content = text.trim();
    if (!content || sending) return;
    setSending(true);
    setError(null);
    const ok = await useBotStore.getState().sendDmReply(conversation.botId, content);
    setSending(false);
    if (ok) setText('');
    else setError(SEND_FAILED);
  };

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col">
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-3">
        <BotAvatar conversation={conversation} size="h-6 w-6" />
        <span className="font-semibold">{name}</span>
        <span className="rounded bg-accent-fill px-1 text-[10px] font-bold text-white">BOT</span>
      </header>
      <ul className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-3" data-testid="bot-dm-messages">
        {(messages ?? []).map((m) => (
          <li key={m.id} className="text-sm" data-testid="bot-dm-message">
            <p className="text-xs font-semibold text-text-hint">
              {m.sender === 'user' ? 'You' : name}
              <time className="ml-2 font-normal">{new Date(m.created_at * 1000).toLocaleString()}</time>
            </p>
            <MessageText text={m.content} />
          </li>
        ))}
        <li ref={end} aria-hidden />
      </ul>
      <div className="shrink-0 p-3">
        {error && (
          <p role="alert" className="mb-1 text-xs text-danger">
            {error}
          </p>
        )}
        <textarea
          rows={2}
          maxLength={BOT_DM_MAX_LENGTH}
          value={text}
          placeholder={`Message @${conversation.username}`}
          aria-label={`Message @${conversation.username}`}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void send();
            }
          }}
          className="w-full resize-none rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary"
        />
      </div>
    </div>
  );
}
