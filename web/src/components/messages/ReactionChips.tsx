import { MessageText } from './MessageText';

// A message's reactions: one chip per reaction in the message's order, the
// token drawn at 18 px with its count; a click toggles it when reacting is allowed.

export interface ReactionView {
  emoji: string;
  count: number;
  /** the user has this reaction */
  reacted?: boolean;
}

export const REACTION_EMOTE_PX = 18;

export interface ReactionChipsProps {
  reactions: readonly ReactionView[];
  canReact: boolean;
  onToggle: (emoji: string) => void;
  realmBase?: string | null;
}

export function ReactionChips({ reactions, canReact, onToggle, realmBase = null }: ReactionChipsProps) {
  const visible = reactions.filter((r) => r.count > 0);
  if (visible.length === 0) return null;
  return (
    <div className="mt-1 flex flex-wrap gap-1" data-testid="reactions">
      {visible.map((r) => (
        <button
          key={r.emoji}
          type="button"
          title="Toggle reaction"
          aria-pressed={r.reacted === true}
          disabled={!canReact}
          className={`flex items-center gap-1 rounded-full border px-2 py-0.5 text-sm ${
            r.reacted ? 'border-accent bg-accent/20' : 'border-transparent bg-bg-elevated'
          }`}
          onClick={() => canReact && onToggle(r.emoji)}
        >
          <MessageText text={r.emoji} emoteSize={REACTION_EMOTE_PX} realmBase={realmBase} />
          <span>{r.count}</span>
        </button>
      ))}
    </div>
  );
}
