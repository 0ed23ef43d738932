import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { AUTH_BASE } from '../../api/config';
import { buildEmojiEntries, EMOJI_CATEGORIES, emojiMetadata, searchEmoji, subscribeEmojiMetadata, type EmojiCategory, type EmojiEntry } from '../../expressions/emojiCatalogue';
import { pickVariantAddress, type Expression, type ExpressionManifest } from '../../expressions/manifest';
import { originOf } from '../../markup/tokens';
import { usePickerManifests } from '../../expressions/pickerManifests';
import { EMOTE_THUMB_PX, filterByName, isSourceBlocked, STICKER_THUMB_PX, type ExternalRights, type PickerSource, type PickerTab } from '../../expressions/pickerSources';
import { safeUrl } from '../../lib/safeUrl';
import { WindowedGrid } from './WindowedGrid';

// The expression picker's panel: tabs, search, the sources on the left and
// the grid of the selected source on the right.

export interface ExpressionPickerProps {
  tab: PickerTab;
  onTab: (tab: PickerTab) => void;
  sources: readonly PickerSource[];
  selected: PickerSource | null;
  onSelect: (source: PickerSource) => void;
  rights: ExternalRights;
  onPickEmoji: (emoji: string) => void;
  onPickExpression: (expression: Expression, kind: 'emote' | 'sticker', source: PickerSource) => void;
  onClose: () => void;
}

// keeps the caret where it is in the composer's field
const keepFocus = (e: MouseEvent) => e.preventDefault();

function SourceButton({ source, active, blocked, onSelect }: { source: PickerSource; active: boolean; blocked: boolean; onSelect: () => void }) {
  const { t } = useTranslation();
  const icon = source.icon ? safeUrl(source.icon) : null;
  return (
    <button
      type="button"
      disabled={blocked}
      aria-pressed={active}
      aria-label={source.name}
      title={blocked ? t('emotePicker.externalBlocked') : source.name}
      onClick={onSelect}
      data-testid="picker-source"
      className={`flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-full text-sm font-semibold disabled:opacity-40 ${active ? 'bg-accent-fill text-white' : 'bg-bg-sidebar hover:bg-bg-hover'}`}
    >
      {icon ? <img src={icon} alt="" className="h-full w-full object-cover" /> : source.mark}
    </button>
  );
}

function EmojiGrid({ query, onPick }: { query: string; onPick: (emoji: string) => void }) {
  const { t } = useTranslation();
  const metadata = useSyncExternalStore(subscribeEmojiMetadata, emojiMetadata);
  const entries = useMemo(() => buildEmojiEntries(metadata), [metadata]);
  const [category, setCategory] = useState<EmojiCategory>('People');
  const searching = query.trim() !== '';
  const shown: EmojiEntry[] = searching ? searchEmoji(entries, query) : entries.filter((e) => e.category === category);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2">
      {!searching && (
        <div className="flex flex-wrap gap-1" role="tablist" aria-label="Categories">
          {EMOJI_CATEGORIES.map(({ name }) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={name === category}
              onClick={() => setCategory(name)}
              className={`rounded px-1.5 py-0.5 text-xs ${name === category ? 'bg-accent-fill text-white' : 'bg-bg-sidebar hover:bg-bg-hover'}`}
            >
              {name}
            </button>
          ))}
        </div>
      )}
      {searching && <h3 className="text-xs font-semibold uppercase text-text-hint">{t('emotePicker.defaultEmojiResults')}</h3>}
      {!metadata && <p className="text-xs text-text-hint">Loading emoji metadata...</p>}
      {searching && shown.length === 0 ? (
        <p className="text-sm text-text-hint">No matching default emojis.</p>
      ) : (
        <WindowedGrid
          items={shown}
          columns={8}
          rowEstimate={36}
          keyOf={(e) => e.key}
          testId="emoji-grid"
          renderItem={(e) => (
            <button
              key={e.key}
              type="button"
              title={searching ? `${e.emoji} • ${e.category}` : `:${e.alias}:`}
              aria-label={e.emoji}
              onMouseDown={keepFocus}
              onClick={() => onPick(e.emoji)}
              className="flex h-9 items-center justify-center rounded text-2xl hover:bg-bg-hover"
            >
              {e.emoji}
            </button>
          )}
        />
      )}
    </div>
  );
}

const EMPTY_TEXTS = {
  emojis: { personal: ['No personal emotes available.', 'No matching personal emotes.'], realm: ['No server emotes available.', 'No matching server emotes.'] },
  stickers: { personal: ['No personal stickers available.', 'No matching personal stickers.'], realm: ['No server stickers available.', 'No matching server stickers.'] },
} as const;

function ExpressionGrid(props: {
  tab: PickerTab;
  source: PickerSource;
  manifest: ExpressionManifest;
  query: string;
  blocked: boolean;
  onPick: ExpressionPickerProps['onPickExpression'];
}) {
  const { tab, source, manifest, query, blocked, onPick } = props;
  const personal = source.kind === 'personal';
  const base = personal ? AUTH_BASE : source.url;
  const stickers = tab === 'stickers';
  const list = filterByName(stickers ? [...manifest['anim-stickers'], ...manifest.stickers] : [...manifest['anim-emotes'], ...manifest.emotes], query);
  const kind = stickers ? 'sticker' : 'emote';
  const title = `${personal ? 'Personal' : 'Server'} ${stickers ? 'Stickers' : 'Emotes'}`;
  const [none, noMatch] = EMPTY_TEXTS[tab][personal ? 'personal' : 'realm'];

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2">
      <h3 className="text-xs font-semibold uppercase text-text-hint">{title}</h3>
      {blocked && (
        <p className="text-xs text-danger" role="alert">
          {stickers ? 'External stickers are not allowed for your current permissions.' : 'External emojis are not allowed for your current permissions.'}
        </p>
      )}
      {list.length === 0 ? (
        <p className="text-sm text-text-hint">{query.trim() ? noMatch : none}</p>
      ) : (
        <WindowedGrid
          // a tab of its own: the rows differ in height
          key={tab}
          items={list}
          columns={stickers ? 3 : 7}
          rowEstimate={stickers ? 112 : 36}
          keyOf={(e, i) => `${e.id ?? e.name}:${i}`}
          testId="expression-grid"
          renderItem={(e, i) => {
            const src = pickVariantAddress(e, base, stickers ? STICKER_THUMB_PX : EMOTE_THUMB_PX);
            return (
              <button
                key={`${e.id ?? e.name}:${i}`}
                type="button"
                disabled={blocked}
                title={`:${e.name}:`}
                aria-label={e.name}
                onMouseDown={keepFocus}
                onClick={() => onPick(e, kind, source)}
                className="flex flex-col items-center justify-center gap-1 rounded p-1 hover:bg-bg-hover disabled:opacity-40"
              >
                {src && <img src={src} alt={`:${e.name}:`} className={stickers ? 'h-20 w-20 object-contain' : 'h-7 w-7 object-contain'} loading="lazy" />}
                {stickers && <span className="w-full truncate text-xs">{e.name}</span>}
              </button>
            );
          }}
        />
      )}
    </div>
  );
}

const NO_EXPRESSIONS: ExpressionManifest = { emotes: [], 'anim-emotes': [], stickers: [], 'anim-stickers': [] };

function SourceGrid(props: { tab: PickerTab; source: PickerSource; query: string; blocked: boolean; onPickEmoji: (emoji: string) => void; onPick: ExpressionPickerProps['onPickExpression'] }) {
  const { tab, source, query, blocked, onPickEmoji, onPick } = props;
  const realmState = usePickerManifests((s) => (source.url ? s.realms[source.url] : undefined));
  const personal = usePickerManifests((s) => s.personal);
  const loadRealm = usePickerManifests((s) => s.loadRealm);

  if (source.kind === 'default') {
    return tab === 'emojis' ? <EmojiGrid query={query} onPick={onPickEmoji} /> : <p className="text-sm text-text-hint">Default stickers are not available.</p>;
  }
  let manifest: ExpressionManifest | null;
  if (source.kind === 'personal') manifest = personal;
  else if (originOf(source.url) === originOf(AUTH_BASE)) manifest = NO_EXPRESSIONS;
  else if (realmState?.status === 'error') {
    return (
      <div className="flex flex-col items-start gap-2 text-sm">
        <p className="text-danger" role="alert">
          {realmState.error}
        </p>
        <button type="button" onClick={() => void loadRealm(source.url!, source.token)} className="rounded bg-bg-sidebar px-2 py-1 hover:bg-bg-hover">
          Retry
        </button>
      </div>
    );
  } else manifest = realmState?.status === 'data' ? realmState.manifest : null;
  if (!manifest) return <p className="text-sm text-text-hint">Loading expressions...</p>;
  return <ExpressionGrid tab={tab} source={source} manifest={manifest} query={query} blocked={blocked} onPick={onPick} />;
}

export function ExpressionPicker(props: ExpressionPickerProps) {
  const { tab, onTab, sources, selected, onSelect, rights, onPickEmoji, onPickExpression, onClose } = props;
  const { t } = useTranslation();
  const [query, setQuery] = useState('');
  const search = useRef<HTMLInputElement>(null);
  useEffect(() => search.current?.focus(), []);

  return (
    <div
      role="dialog"
      aria-label={t('emotePicker.openPicker')}
      data-testid="expression-picker"
      className="absolute bottom-full right-0 z-30 mb-2 flex h-[420px] w-[440px] max-w-[calc(100vw-2rem)] flex-col gap-2 rounded-lg border border-border bg-bg-elevated p-2 shadow-xl"
    >
      <div className="flex items-center gap-2">
        <div className="flex gap-1" role="tablist" aria-label="Expression kinds">
          {(['emojis', 'stickers'] as const).map((k) => (
            <button
              key={k}
              type="button"
              role="tab"
              aria-selected={tab === k}
              onClick={() => onTab(k)}
              className={`rounded px-2 py-1 text-sm ${tab === k ? 'bg-bg-hover font-semibold' : 'text-text-hint hover:bg-bg-hover'}`}
            >
              {t(k === 'emojis' ? 'emotePicker.emojis' : 'emotePicker.stickers')}
            </button>
          ))}
        </div>
        <input
          ref={search}
          type="search"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder={t('emotePicker.searchPlaceholder')}
          className="min-w-0 flex-1 rounded bg-bg-input px-2 py-1 text-sm"
        />
        <button type="button" title="Close" aria-label="Close" onClick={onClose} className="rounded px-2 py-1 hover:bg-bg-hover">
          ×
        </button>
      </div>
      <div className="flex min-h-0 flex-1 gap-2">
        <nav className="flex flex-col gap-1 overflow-y-auto" aria-label="Sources">
          {sources.map((s) => (
            <SourceButton key={s.id} source={s} active={s.id === selected?.id} blocked={isSourceBlocked(s, tab, rights)} onSelect={() => onSelect(s)} />
          ))}
        </nav>
        <div className="flex min-h-0 min-w-0 flex-1 flex-col">
          {selected ? (
            <SourceGrid
              key={`${selected.id}:${tab}`}
              tab={tab}
              source={selected}
              query={query}
              blocked={isSourceBlocked(selected, tab, rights)}
              onPickEmoji={onPickEmoji}
              onPick={onPickExpression}
            />
          ) : (
            <p className="text-sm text-text-hint">No servers available.</p>
          )}
        </div>
      </div>
    </div>
  );
}
