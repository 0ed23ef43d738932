import { useEffect } from 'react';
import { useBotStore, type BotCommand } from '../../stores/botStore';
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
