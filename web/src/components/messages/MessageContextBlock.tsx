import { CornerUpLeft, Forward, Terminal } from 'lucide-react';
import './messages.css';
import { MessageText } from './MessageText';
import type { ContextLine } from './rowRules';

// The lines above a message's text: the bot command it answers, the message
// it replies to (its text without links or embeds, on one line) and where it
// was forwarded from.

const REPLY_EMOTE_PX = 16;

export function MessageContextBlock({ lines, realmBase = null }: { lines: readonly ContextLine[]; realmBase?: string | null }) {
  if (lines.length === 0) return null;
  return (
    <div className="mb-0.5 flex flex-col gap-0.5 text-xs text-text-hint" data-testid="message-context">
      {lines.map((line) => {
        if (line.kind === 'reply') {
          return (
            <div key="reply" className="flex min-w-0 items-center gap-1" data-testid="message-reply-header">
              <CornerUpLeft size={12} aria-hidden className="shrink-0" />
              <span className="shrink-0 font-medium text-text-secondary" data-testid="message-reply-to">
                {line.text}
              </span>
              <span className="message-reply-line min-w-0 flex-1" data-testid="message-reply-text">
                <MessageText text={line.replied} allowLinks={false} allowEmbeds={false} emoteSize={REPLY_EMOTE_PX} realmBase={realmBase} />
              </span>
            </div>
          );
        }
        const Icon = line.kind === 'interaction' ? Terminal : Forward;
        return (
          <div key={line.kind} className="flex min-w-0 items-center gap-1" data-testid={line.kind === 'interaction' ? 'message-interaction' : 'message-forward-header'}>
            {!line.text.startsWith('↗') && <Icon size={12} aria-hidden className="shrink-0" />}
            <span className="truncate">{line.text}</span>
          </div>
        );
      })}
    </div>
  );
}
