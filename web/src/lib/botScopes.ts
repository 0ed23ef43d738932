// The consent scopes a bot may ask each user for, in the order they are shown.

export interface BotScopeDefinition {
  scope: string;
  label: string;
  description: string;
  /** every bot asks for it; it cannot be left out */
  always: boolean;
}

export const botScopeDefinitions: readonly BotScopeDefinition[] = [
  { scope: 'interactions', label: 'Use commands', description: 'Lets you invoke this bot’s slash commands. Denying blocks all of your interactions with the bot.', always: true },
  { scope: 'profile', label: 'Read your profile', description: 'The bot can see your bio, pronouns, status and activity.', always: false },
  { scope: 'mentions', label: 'Mention you', description: 'The bot can @mention you, which highlights the message and can send you a push notification.', always: false },
  { scope: 'private_messages', label: 'Message you privately', description: 'The bot can send you messages in your Bot DMs channel.', always: false },
];

/** The label of a scope, or the scope itself when it is not known. */
export const scopeLabel = (scope: string) => botScopeDefinitions.find((d) => d.scope === scope)?.label ?? scope;
