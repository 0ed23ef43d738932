import { totalBotDmUnread, unreadBadge, useBotStore } from '../../bots/store';

/** "Bot DMs" in the channel list, with the unread total, once the user has bot conversations. */
export function BotDmsEntry() {
  const count = useBotStore((s) => s.conversations.length);
  const unread = useBotStore(totalBotDmUnread);
  const open = useBotStore((s) => s.botDmsOpen);
  if (count === 0) return null;
  return (
    <button
      type="button"
      data-testid="bot-dms-entry"
      aria-current={open ? 'page' : undefined}
      onClick={() => (open ? useBotStore.getState().closeBotDms() : useBotStore.getState().openBotDms())}
      className={`mb-2 flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm ${open ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
    >
      <span aria-hidden>🤖</span>
      <span className="flex-1">Bot DMs</span>
      {unread > 0 && (
        <span data-testid="bot-dms-unread" className="rounded-full bg-danger-fill px-1.5 text-xs text-white">
          {unreadBadge(unread)}
        </span>
      )}
    </button>
  );
}
