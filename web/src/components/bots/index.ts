// What other areas use from the bots area: the Bot DMs entry of the channel list and its panel.
export { BotDmsEntry } from './BotDmsEntry';
export { BotDmsPanel } from './BotDmsPanel';
