import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { buildEmojiEntries, emojiMetadata, loadEmojiMetadata, searchEmoji, subscribeEmojiMetadata } from '../../expressions/emojiCatalogue';

export interface AnswerEmote {
  name: string;
  src: string;
}

const SHOWN = 120;

/** An answer's emoji: the standard emoji, or one of the realm's emotes written as ":name:". */
export function AnswerEmojiPicker({ value, emotes, onPick, onClose }: { value: string | null; emotes: readonly AnswerEmote[]; onPick: (emoji: string | null) => void; onClose: () => void }) {
  const [query, setQuery] = useState('');
  const metadata = useSyncExternalStore(subscribeEmojiMetadata, emojiMetadata);
  useEffect(() => {
    loadEmojiMetadata().catch(() => {});
  }, []);
  const entries = useMemo(() => buildEmojiEntries(metadata), [metadata]);
  const found = useMemo(() => searchEmoji(entries, query).slice(0, SHOWN), [entries, query]);
  const q = query.trim().toLowerCase();
  const shownEmotes = emotes.filter((e) => !q || e.name.toLowerCase().includes(q));

  return (
    <div role="dialog" aria-label="Answer emoji" className="absolute left-0 top-full z-30 mt-1 flex w-72 flex-col gap-2 rounded border border-border bg-bg-elevated p-2 shadow-xl" data-testid="answer-emoji-picker">
      <div className="flex gap-2">
        <input
          autoFocus
          className="min-w-0 flex-1 rounded border border-border bg-bg-input px-2 py-1 text-sm"
          placeholder="Search emoji"
          aria-label="Search emoji"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              onClose();
            }
          }}
        />
        <button type="button" className="rounded px-2 text-sm hover:bg-bg-hover" disabled={value === null} onClick={() => onPick(null)}>
          Clear
        </button>
      </div>
      <div className="max-h-56 overflow-y-auto">
        {shownEmotes.length > 0 && (
          <>
            <p className="px-1 text-xs font-semibold uppercase text-text-hint">Server Emotes</p>
            <div className="grid grid-cols-8 gap-1">
              {shownEmotes.map((e) => (
                <button key={e.name} type="button" title={`:${e.name}:`} aria-label={`:${e.name}:`} className="rounded p-1 hover:bg-bg-hover" onClick={() => onPick(`:${e.name}:`)}>
                  <img src={e.src} alt="" className="h-6 w-6 object-contain" />
                </button>
              ))}
            </div>
          </>
        )}
        <div className="grid grid-cols-8 gap-1">
          {found.map((e) => (
            <button key={e.key} type="button" aria-label={e.emoji} className="rounded p-1 text-lg hover:bg-bg-hover" onClick={() => onPick(e.emoji)}>
              {e.emoji}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
