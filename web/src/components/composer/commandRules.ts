import type { BotCommand, InvokeResult } from '../../bots/store';
import type { CompletionItem } from './emojiRules';

// Bot commands in the composer: completion of "/" + name in the first word,
// and the decision whether a message is a command invocation or plain text.

export const MAX_COMMAND_ITEMS = 10;

/** The command name typed so far: the value begins with "/" and the caret is inside the first word. */
export function commandQuery(value: string, caret: number): { query: string } | null {
  if (!value.startsWith('/')) return null;
  const blank = value.search(/\s/);
  const wordEnd = blank < 0 ? value.length : blank;
  if (caret < 1 || caret > wordEnd) return null;
  const query = value.slice(1, caret);
  return /^[a-z0-9_-]*$/.test(query) ? { query } : null;
}

/** A command's options: required ones in angle brackets, optional ones in square brackets. */
export const optionsHint = (command: BotCommand): string => command.options.map((o) => (o.required ? `<${o.name}>` : `[${o.name}]`)).join(' ');

export const botNameOf = (command: Pick<BotCommand, 'botDisplayName' | 'botUsername'>): string => command.botDisplayName || command.botUsername;

/** Up to 10 commands whose name starts with the query; picking one puts "/" + name + " " in place of the value up to the caret. */
export function commandItems(query: string, commands: readonly BotCommand[]): CompletionItem[] {
  return commands
    .filter((c) => c.name.startsWith(query))
    .slice(0, MAX_COMMAND_ITEMS)
    .map((c) => ({
      section: 'Commands',
      label: `/${c.name}`,
      hint: optionsHint(c) || undefined,
      description: c.description || undefined,
      source: botNameOf(c),
      insert: `/${c.name} `,
    }));
}

export type CommandAction =
  | { kind: 'invoke'; botId: string; command: string; options: Record<string, string>; botName: string }
  | { kind: 'text' };

const COMMAND_TEXT = /^\/([A-Za-z0-9_-]{1,32})(?:\s+([\s\S]*))?$/;

/**
 * What sending `text` does: invoke a bot command when nothing is attached and
 * the text is "/" + the name of a command (any case) with optional arguments,
 * which go to the command's first option; anything else is sent as text.
 */
export function commandAction(text: string, commands: readonly BotCommand[], pendingAttachments: number): CommandAction {
  if (pendingAttachments > 0) return { kind: 'text' };
  const match = COMMAND_TEXT.exec(text.trim());
  if (!match) return { kind: 'text' };
  const name = match[1].toLowerCase();
  const command = commands.find((c) => c.name === name);
  if (!command) return { kind: 'text' };
  const args = (match[2] ?? '').trim();
  const first = command.options[0]?.name;
  return { kind: 'invoke', botId: command.botId, command: name, options: args && first ? { [first]: args } : {}, botName: botNameOf(command) };
}

/** The line the composer shows for an invocation's result, or null for none. */
export function commandResultText(result: InvokeResult, botName: string): string | null {
  switch (result.status) {
    case 'ok':
    case 'consent_required':
      return null;
    case 'denied':
      return 'You have denied this bot — allow it from its profile to use commands.';
    case 'bot_offline':
      return `${botName} is offline right now.`;
    case 'unknown_command':
      return 'That command no longer exists.';
    case 'unknown_bot':
      return 'That bot no longer exists.';
    default:
      return result.error || 'Command failed';
  }
}
