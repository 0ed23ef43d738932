import { revealMessage } from './VirtualRows';
import { systemMessageText } from './systemText';

// A system message: a centred pill between two rules, with an icon, the text,
// optionally the time and an action button.

export interface SystemMessageRowProps {
  messageType?: string;
  systemType?: string | null;
  systemData?: Record<string, unknown> | null;
  text?: string | null;
  timestampLabel?: string | null;
  actionLabel?: string | null;
  onAction?: () => void;
  icon?: string;
  tone?: 'muted' | 'success';
}

export function SystemMessageRow({ systemType, systemData, text, timestampLabel, actionLabel, onAction, icon = 'ℹ️', tone = 'muted' }: SystemMessageRowProps) {
  return (
    <div className="my-2 flex items-center gap-3 px-4" data-testid="system-message">
      <div className="h-px flex-1 bg-border" />
      <div
        className={`flex items-center gap-2 rounded-full px-3 py-1 text-xs ${tone === 'success' ? 'bg-success/15 text-success' : 'bg-bg-elevated text-text-hint'}`}
      >
        <span aria-hidden>{icon}</span>
        <span>{systemMessageText(systemType, systemData, text)}</span>
        {timestampLabel && <span>• {timestampLabel}</span>}
        {actionLabel && onAction && (
          <button type="button" className="text-accent-ink hover:underline" onClick={onAction}>
            {actionLabel}
          </button>
        )}
      </div>
      <div className="h-px flex-1 bg-border" />
    </div>
  );
}

/** The "Jump" action of a realm system row: `attachment_url` holding a message id scrolls that message into the centre. */
export function jumpToMessage(messageId: string): boolean {
  try {
    // a list drawn in a window brings the row in even when it is not drawn
    if (revealMessage(messageId, true)) return true;
    const el = document.getElementById(`msg-${messageId}`);
    if (!el) return false;
    el.scrollIntoView({ block: 'center', behavior: 'smooth' });
    return true;
  } catch {
    return false;
  }
}
