import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { MemberSchema, SearchReplySchema, readRecord, readRecordList } from '../../api/schemas';
import { formatMessageTime } from '../../lib/time';
import { safeUrl } from '../../lib/safeUrl';
import { realmPort, encodeId } from '../../realms/port';
import type { TimeFormat } from '../../settings/store';
import { SearchFilterPanel } from './SearchFilterPanel';
import { pageOlder, searchConversation, type LocalMessage, type Participants } from './conversationSearch';
import {
  CONTENT_KINDS,
  NO_FILTERS,
  SEARCH_DEBOUNCE_MS,
  appendPage,
  completionAt,
  filterCount,
  hasFilters,
  mergeFilters,
  nextCursor,
  parseQuery,
  searchParams,
  snippetOf,
  type SearchFilters,
  type SearchResult,
} from './searchQuery';

// The message search over a realm text channel or a direct conversation: the
// query box with inline operators and their completion, the filter panel, the
// chips of the filters in effect, and the results. A realm searches its
// channel and pages by its cursor; a conversation, which only this device can
// read, is filtered here over its loaded messages and can page older history
// in. A result jumps to its message.

export interface SearchChannel {
  id: string;
  name: string;
}

/** A direct or group conversation searched on this device. */
export interface ConversationSearchSource extends Participants {
  /** the loaded messages */
  messages: readonly LocalMessage[];
  /** older history exists beyond the loaded messages */
  hasOlder: boolean;
  /** pages one older page in; resolves true while still older history remains */
  loadOlder: () => Promise<boolean>;
}

/** A realm channel's search (`channelId`), or a conversation's (`conversation` and no channel). */
export interface MessageSearchPanelProps {
  channelId?: string;
  realmBase?: string | null;
  channels?: SearchChannel[];
  conversation?: ConversationSearchSource;
  timeFormat: TimeFormat;
  onClose: () => void;
  onJump: (result: SearchResult) => void;
}

interface Member {
  username: string;
  displayName: string | null;
  avatar: string | null;
}

interface Choice {
  key: string;
  /** the first of its section */
  header?: boolean;
  section: 'Members' | 'Channels' | 'Content type';
  insert: string;
  label: string;
  detail?: string;
  avatar?: string | null;
}

const MAX_CHOICES = 8;
const NO_RESULTS: SearchResult[] = [];
const NO_CHANNELS: SearchChannel[] = [];
// stickers are not sent in conversations
const CONVERSATION_KINDS = CONTENT_KINDS.filter(([k]) => k !== 'sticker');
const ENCRYPTED_BANNER = 'Messages are end-to-end encrypted — search runs on this device and can page in older history.';

/** The results of one query (its key), as far as they are paged in. */
interface Outcome {
  key: string;
  results: SearchResult[];
  hasMore: boolean;
  cursor: number | undefined;
  failed: string | null;
  paging: boolean;
}

/** The realm's error text of a failed call, else null. */
function replyError(e: unknown): string | null {
  const data = (e as { response?: { data?: unknown } } | null)?.response?.data;
  const text = typeof data === 'object' && data !== null ? (data as { error?: unknown }).error : undefined;
  return typeof text === 'string' && text.trim() ? text : null;
}

function resultsOf(reply: unknown, realmBase: string | null): { results: SearchResult[]; hasMore: boolean; nextBefore: unknown } {
  const r = readRecord(SearchReplySchema, reply, 'search reply');
  const results = (r?.results ?? []).map((x) => ({
    messageId: x.id,
    content: x.content,
    timestamp: x.created_at,
    authorName: x.display_name || x.username,
    authorAvatar: safeUrl(x.avatar, realmBase),
    roleColor: x.role_color ?? null,
  }));
  return { results, hasMore: r?.hasMore === true, nextBefore: r?.nextBefore };
}

function Snippet({ content, query }: { content: string; query: string }) {
  const s = snippetOf(content, query);
  return (
    <p className="break-words text-sm" data-testid="search-snippet">
      {s.lead && '…'}
      {s.before}
      {s.match && <mark className="rounded bg-accent/40 text-inherit">{s.match}</mark>}
      {s.after}
      {s.trail && '…'}
    </p>
  );
}

/** One result; drawn again only when it or the query changes, so a page appended draws only its own rows. */
const ResultRow = memo(function ResultRow({ result: r, query, timeFormat, onJump }: { result: SearchResult; query: string; timeFormat: TimeFormat; onJump: (r: SearchResult) => void }) {
  return (
    <li>
      <button type="button" data-testid={`search-result-${r.messageId}`} className="group flex w-full gap-2 px-3 py-2 text-left hover:bg-bg-hover" onClick={() => onJump(r)}>
        {r.authorAvatar ? <img src={r.authorAvatar} alt="" className="h-8 w-8 shrink-0 rounded-full" /> : <span className="h-8 w-8 shrink-0 rounded-full bg-bg-hover" />}
        <span className="min-w-0 flex-1">
          <span className="flex items-baseline gap-2">
            <span className="font-semibold" style={r.roleColor ? { color: r.roleColor } : undefined}>
              {r.authorName}
            </span>
            <span className="text-xs text-text-hint">{formatMessageTime(r.timestamp, timeFormat)}</span>
            <span className="ml-auto hidden text-xs text-accent-ink group-hover:inline">Jump</span>
          </span>
          <Snippet content={r.content} query={query} />
        </span>
      </button>
    </li>
  );
});

function Chip({ label, onRemove }: { label: string; onRemove?: () => void }) {
  return (
    <span className="flex items-center gap-1 rounded bg-bg-hover px-1.5 py-0.5 text-xs" data-testid="search-chip">
      {label}
      {onRemove && (
        <button type="button" aria-label={`Remove ${label}`} onClick={onRemove}>
          ×
        </button>
      )}
    </span>
  );
}

function chipsOf(f: SearchFilters): Array<{ label: string; without: SearchFilters }> {
  return [
    ...f.from.map((v) => ({ label: `from: ${v}`, without: { ...f, from: f.from.filter((x) => x !== v) } })),
    ...f.has.map((v) => ({ label: `has: ${v}`, without: { ...f, has: f.has.filter((x) => x !== v) } })),
    ...f.mentions.map((v) => ({ label: `mentions: @${v}`, without: { ...f, mentions: f.mentions.filter((x) => x !== v) } })),
    ...f.dates.flatMap((d, i) => (d.date ? [{ label: `${d.op}: ${d.date}`, without: { ...f, dates: f.dates.filter((_, j) => j !== i) } }] : [])),
  ];
}

export function MessageSearchPanel({ channelId, realmBase = null, channels = NO_CHANNELS, conversation, timeFormat, onClose, onJump }: MessageSearchPanelProps) {
  const local = !channelId && conversation ? conversation : null;
  const isLocal = local !== null;
  const kinds = local ? CONVERSATION_KINDS : CONTENT_KINDS;
  const [input, setInput] = useState('');
  const [panelFilters, setPanelFilters] = useState<SearchFilters>(NO_FILTERS);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [members, setMembers] = useState<Member[]>([]);
  const [caret, setCaret] = useState(0);
  const [choiceAt, setChoiceAt] = useState(0);
  const [completionClosed, setCompletionClosed] = useState(false);
  const box = useRef<HTMLInputElement>(null);
  // only the newest search's replies are drawn
  const seq = useRef(0);
  // one jump handler for every row, whatever the holder hands down
  const jumpRef = useRef(onJump);
  useLayoutEffect(() => {
    jumpRef.current = onJump;
  });
  const jumpTo = useCallback((r: SearchResult) => jumpRef.current(r), []);

  const parsed = useMemo(() => parseQuery(input), [input]);
  const effective = useMemo(() => mergeFilters(panelFilters, parsed.filters), [panelFilters, parsed.filters]);
  const active = parsed.text !== '' || hasFilters(effective);

  useEffect(() => {
    const id = setTimeout(() => box.current?.focus(), 50);
    return () => clearTimeout(id);
  }, []);

  useEffect(() => {
    if (!channelId) return;
    let alive = true;
    realmPort()
      .get('/api/users')
      .then((reply) => {
        if (!alive || !Array.isArray(reply)) return;
        const list = readRecordList(MemberSchema, reply, 'member').map((m) => {
          const camel = (m as { displayName?: unknown }).displayName;
          return { username: m.username, displayName: m.display_name ?? (typeof camel === 'string' ? camel : null), avatar: safeUrl(m.avatar, realmBase) };
        });
        setMembers(list);
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [realmBase, channelId]);

  // every change starts anew, and the search runs once the typing rests
  const queryKey = useMemo(() => JSON.stringify([channelId ?? null, parsed.text, effective]), [channelId, parsed.text, effective]);
  useEffect(() => {
    seq.current += 1;
    const mine = seq.current;
    if (!active || !channelId) return;
    const timer = setTimeout(() => {
      realmPort()
        .get(`/api/messages/${encodeId(channelId)}/search`, searchParams(parsed.text, effective))
        .then((reply) => {
          if (seq.current !== mine) return;
          const page = resultsOf(reply, realmBase);
          setOutcome({ key: queryKey, results: appendPage([], page.results), hasMore: page.hasMore, cursor: nextCursor(page.results, page.nextBefore), failed: null, paging: false });
        })
        .catch((e) => {
          if (seq.current !== mine) return;
          setOutcome({ key: queryKey, results: [], hasMore: false, cursor: undefined, failed: replyError(e) ?? 'Search failed', paging: false });
        });
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [channelId, realmBase, parsed.text, effective, active, queryKey]);

  // a conversation: the query once the typing rests, over the messages as they are loaded
  const [settledKey, setSettledKey] = useState<string | null>(null);
  useEffect(() => {
    if (!isLocal || !active) return;
    const timer = setTimeout(() => setSettledKey(queryKey), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [isLocal, active, queryKey]);
  const localMessages = local?.messages;
  // the participants by value, so that a source object made anew each render searches nothing again
  const [selfName, selfAvatar, otherName, otherAvatar] = [local?.selfName ?? '', local?.selfAvatar ?? null, local?.otherName ?? '', local?.otherAvatar ?? null];
  const who = useMemo<Participants | null>(() => (isLocal ? { selfName, selfAvatar, otherName, otherAvatar } : null), [isLocal, selfName, selfAvatar, otherName, otherAvatar]);
  const localOutcome = useMemo<Outcome | null>(() => {
    if (!localMessages || !who || settledKey !== queryKey) return null;
    return { key: queryKey, results: searchConversation(localMessages, parsed.text, effective, who), hasMore: false, cursor: undefined, failed: null, paging: false };
  }, [localMessages, who, settledKey, queryKey, parsed.text, effective]);
  const searched = useMemo(() => (localMessages ? localMessages.filter((m) => !m.system).length : 0), [localMessages]);
  const [pagingOlder, setPagingOlder] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const searchOlder = () => {
    if (!local || pagingOlder) return;
    setPagingOlder(true);
    pageOlder(local.loadOlder)
      .catch(() => 0)
      .finally(() => mounted.current && setPagingOlder(false));
  };

  // what is shown belongs to the query as it stands, else nothing is
  const current = !active ? null : local ? localOutcome : outcome?.key === queryKey ? outcome : null;
  const results = current?.results ?? NO_RESULTS;
  const hasMore = current?.hasMore ?? false;
  const paging = current?.paging ?? false;
  const state: 'idle' | 'searching' | 'done' | 'failed' = !active ? 'idle' : !current ? 'searching' : current.failed ? 'failed' : 'done';

  const loadMore = () => {
    if (!channelId || !current || current.paging || current.cursor === undefined) return;
    const mine = seq.current;
    const cursor = current.cursor;
    const update = (change: (o: Outcome) => Outcome) => setOutcome((o) => (o && o.key === queryKey && seq.current === mine ? change(o) : o));
    update((o) => ({ ...o, paging: true }));
    realmPort()
      .get(`/api/messages/${encodeId(channelId)}/search`, searchParams(parsed.text, effective, cursor))
      .then((reply) => {
        const page = resultsOf(reply, realmBase);
        update((o) => ({
          ...o,
          results: appendPage(o.results, page.results),
          hasMore: page.hasMore && page.results.length > 0,
          cursor: nextCursor(page.results, page.nextBefore) ?? cursor,
          paging: false,
        }));
      })
      // a failed further page keeps what is shown
      .catch(() => update((o) => ({ ...o, paging: false })));
  };

  const completion = completionClosed ? null : completionAt(input.slice(0, caret));
  const choices = useMemo<Choice[]>(() => {
    if (!completion) return [];
    const partial = completion.partial.replace(/^#/, '').toLowerCase();
    if (completion.op === 'has') {
      return kinds.filter(([k]) => k.startsWith(partial)).map(([k, icon]) => ({ key: `has-${k}`, section: 'Content type', insert: k, label: `${icon} ${k}` }));
    }
    if (!partial) return [];
    if (completion.op === 'in') {
      return channels
        .filter((c) => c.name.toLowerCase().startsWith(partial))
        .slice(0, MAX_CHOICES)
        .map((c) => ({ key: `in-${c.id}`, section: 'Channels', insert: `#${c.name}`, label: `#${c.name}` }));
    }
    return members
      .filter((m) => m.username.toLowerCase().startsWith(partial) || (m.displayName ?? '').toLowerCase().startsWith(partial))
      .slice(0, MAX_CHOICES)
      .map((m) => ({ key: `m-${m.username}`, section: 'Members', insert: m.username, label: m.displayName || m.username, detail: `@${m.username}`, avatar: m.avatar }));
  }, [completion, channels, members, kinds]);
  const sectioned = useMemo(() => choices.map((c, i) => ({ ...c, header: i === 0 || choices[i - 1].section !== c.section })), [choices]);
  const highlighted = choices.length ? Math.min(choiceAt, choices.length - 1) : -1;

  const choose = (choice: Choice) => {
    if (!completion) return;
    const next = `${input.slice(0, completion.start)}${choice.insert} ${input.slice(caret)}`;
    const at = completion.start + choice.insert.length + 1;
    setInput(next);
    setCaret(at);
    setChoiceAt(0);
    requestAnimationFrame(() => {
      box.current?.focus();
      box.current?.setSelectionRange(at, at);
    });
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (choices.length && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
      e.preventDefault();
      setChoiceAt((i) => (Math.min(i, choices.length - 1) + (e.key === 'ArrowDown' ? 1 : choices.length - 1)) % choices.length);
    } else if (choices.length && (e.key === 'Tab' || e.key === 'Enter')) {
      e.preventDefault();
      choose(choices[highlighted]);
    }
  };

  // Escape closes the completion list, else the filter panel, else the search
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      if (choices.length) setCompletionClosed(true);
      else if (filtersOpen) setFiltersOpen(false);
      else onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [choices.length, filtersOpen, onClose]);

  const panelCount = filterCount(panelFilters);
  const panelChips = chipsOf(panelFilters);
  const inlineChips = chipsOf(parsed.filters);

  return (
    <section aria-label="Search messages" data-testid="message-search-panel" className="absolute inset-y-0 right-0 z-20 flex w-full max-w-[420px] flex-col border-l border-border bg-bg-chat shadow-lg">
      <div className="relative flex items-center gap-1 border-b border-border p-2">
        <input
          ref={box}
          aria-label="Search messages"
          placeholder="Search… or from:user has:image"
          className="min-w-0 flex-1 rounded bg-bg-input px-2 py-1 text-sm"
          value={input}
          onChange={(e) => {
            setInput(e.target.value);
            setCaret(e.target.selectionStart ?? e.target.value.length);
            setCompletionClosed(false);
            setChoiceAt(0);
          }}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
          onKeyDown={onKeyDown}
        />
        <button type="button" title="Advanced filters" aria-label="Advanced filters" aria-expanded={filtersOpen} className="relative rounded px-2 hover:bg-bg-hover" onClick={() => setFiltersOpen((o) => !o)}>
          ⚙
          {panelCount > 0 && (
            <span className="absolute -right-1 -top-1 rounded-full bg-accent-fill px-1 text-[10px] text-white" data-testid="filter-count">
              {panelCount}
            </span>
          )}
        </button>
        <button type="button" title="Close (Escape)" aria-label="Close (Escape)" className="rounded px-2 hover:bg-bg-hover" onClick={onClose}>
          ✕
        </button>
        {choices.length > 0 && (
          <ul role="listbox" aria-label="Suggestions" data-testid="search-completion" className="absolute left-2 right-2 top-full z-30 rounded border border-border bg-bg-elevated py-1 shadow-lg">
            {sectioned.map((c, i) => {
              return (
                <li key={c.key}>
                  {c.header && <p className="px-2 pt-1 text-[10px] font-bold uppercase text-text-hint">{c.section}</p>}
                  <button
                    type="button"
                    role="option"
                    aria-selected={i === highlighted}
                    className={`flex w-full items-center gap-2 px-2 py-1 text-left text-sm ${i === highlighted ? 'bg-bg-hover' : ''}`}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => choose(c)}
                  >
                    {c.avatar && <img src={c.avatar} alt="" className="h-5 w-5 rounded-full" />}
                    <span>{c.label}</span>
                    {c.detail && <span className="text-xs text-text-hint">{c.detail}</span>}
                    {i === highlighted && <span className="ml-auto text-[10px] text-text-hint">Tab</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      {filtersOpen && (
        <SearchFilterPanel
          filters={panelFilters}
          kinds={kinds}
          onCancel={() => setFiltersOpen(false)}
          onApply={(f) => {
            setPanelFilters(f);
            setFiltersOpen(false);
          }}
        />
      )}
      {(panelChips.length > 0 || inlineChips.length > 0) && (
        <div className="flex flex-wrap items-center gap-1 border-b border-border p-2" data-testid="search-chips">
          {panelChips.map((c) => (
            <Chip key={`p-${c.label}`} label={c.label} onRemove={() => setPanelFilters(c.without)} />
          ))}
          {inlineChips.length > 0 && <span className="text-xs text-text-hint">Inline:</span>}
          {inlineChips.map((c) => (
            <Chip key={`i-${c.label}`} label={c.label} />
          ))}
        </div>
      )}
      {local && (
        <p className="border-b border-border px-3 py-2 text-xs text-text-hint" data-testid="search-encrypted">
          {ENCRYPTED_BANNER}
        </p>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto" data-testid="search-results">
        {state === 'idle' && (
          <div className="flex flex-col gap-1 p-4 text-sm text-text-hint">
            <p>Search for messages in this {local ? 'conversation' : 'channel'}</p>
            <p>Use the filter button, or type operators directly:</p>
            <code>from:user  has:image  mentions:user</code>
            <code>before:2026-03-01  after:2026-01-01</code>
          </div>
        )}
        {state === 'failed' && (
          <p role="alert" className="p-4 text-sm text-danger" data-testid="search-error">
            {current?.failed}
          </p>
        )}
        {state === 'done' && results.length === 0 && (
          <p className="p-4 text-sm text-text-hint" data-testid="search-empty">
            {parsed.text ? `No results for "${parsed.text}"` : 'No results matching the applied filters'}
          </p>
        )}
        {results.length > 0 && (
          <>
            <p className="px-3 pt-2 text-xs font-bold uppercase text-text-hint" data-testid="search-count">
              {results.length} {results.length === 1 ? 'result' : 'results'}
              {hasMore ? '+' : ''}
            </p>
            <ul>
              {results.map((r) => (
                <ResultRow key={r.messageId} result={r} query={parsed.text} timeFormat={timeFormat} onJump={jumpTo} />
              ))}
            </ul>
            {paging && <p className="p-2 text-center text-xs text-text-hint">Searching…</p>}
            {hasMore && !paging && (
              <button type="button" className="w-full p-2 text-sm text-accent-ink hover:underline" onClick={loadMore}>
                Load more results
              </button>
            )}
          </>
        )}
        {local && state === 'done' && (
          <div className="flex flex-col items-center gap-1 p-2 text-xs text-text-hint">
            <p data-testid="search-searched">
              Searched {searched} {searched === 1 ? 'message' : 'messages'}
            </p>
            {pagingOlder ? (
              <p>Searching…</p>
            ) : (
              local.hasOlder && (
                <button type="button" className="text-sm text-accent-ink hover:underline" onClick={searchOlder}>
                  Search older messages
                </button>
              )
            )}
          </div>
        )}
      </div>
    </section>
  );
}
