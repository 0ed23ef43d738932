import { useEffect } from 'react';
import { own } from '../../lib/own';
import { safeUrl } from '../../lib/safeUrl';
import { useBotStore, type BotCommand } from '../../bots/store';
import { realmInView } from '../../realms/port';
import { MessageText } from '../messages';
import { commandResultText, type CommandAction } from './commandRules';

// The composer's side of bot commands: the realm's list, running an
// invocation, and the line that shows how it went.

/** The realm's bot commands; a composer that mounts fetches them unless the list is recent. */
export function useBotCommands(channelId: string): BotCommand[] {
  const commands = useBotStore((s) => s.commands);
  useEffect(() => {
    void useBotStore.getState().fetchCommands();
  }, [channelId]);
  return commands;
}

/** Invokes the command; answers the line to show, or null when there is nothing to say. */
export async function runCommand(action: Extract<CommandAction, { kind: 'invoke' }>, channelId: string, threadId: string | null): Promise<string | null> {
  const result = await useBotStore.getState().invokeCommand({ botId: action.botId, command: action.command, channelId, threadId, options: action.options });
  return commandResultText(result, action.botName);
}

/** The result of the last invocation, until dismissed. */
export function CommandResultLine({ text, onDismiss }: { text: string | null; onDismiss: () => void }) {
  if (!text) return null;
  return (
    <div role="alert" className="mt-1 flex items-center gap-2 text-xs text-danger" data-testid="command-error">
      <span className="min-w-0 flex-1">{text}</span>
      <button type="button" aria-label="Dismiss" className="px-1" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}

/** The bot replies only this user sees in the channel, above its composer, each until dismissed. */
export function EphemeralReplies({ channelId }: { channelId: string }) {
  const replies = useBotStore((s) => own(s.ephemeralByChannel, channelId));
  if (!replies || replies.length === 0) return null;
  const base = realmInView();
  return (
    <ul className="mb-2 flex flex-col gap-1" data-testid="ephemeral-replies">
      {replies.map((r) => {
        const name = r.displayName || r.username;
        const avatar = safeUrl(r.avatar, base);
        return (
          <li key={r.key} className="flex items-start gap-2 rounded border border-border bg-bg-sidebar px-3 py-2 text-sm" data-testid="ephemeral-reply">
            {avatar ? (
              <img src={avatar} alt="" className="h-6 w-6 rounded-full object-cover" />
            ) : (
              <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-accent-fill text-xs text-white">{name.slice(0, 1).toUpperCase()}</span>
            )}
            <div className="min-w-0 flex-1">
              <p className="flex flex-wrap items-center gap-1 text-xs">
                <span className="font-semibold">{name}</span>
                <span className="rounded bg-accent-fill px-1 text-[10px] font-bold text-white">BOT</span>
                {r.command && <span className="text-text-hint">/{r.command}</span>}
                <span className="text-text-hint">Only you can see this</span>
              </p>
              <MessageText text={r.content} />
            </div>
            <button type="button" aria-label="Dismiss" className="px-1 text-text-hint" onClick={() => useBotStore.getState().dismissEphemeral(channelId, r.key)}>
              ×
            </button>
          </li>
        );
      })}
    </ul>
  );
}
