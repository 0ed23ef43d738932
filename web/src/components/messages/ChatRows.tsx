import { memo, type ComponentType, type ReactElement } from 'react';
import { CHUNK_CLASS, chunkStyle, markIn, sameItems, sameProps, useRowChunks } from './rowChunks';

// The message list of a direct conversation or a group: its rows in blocks (rowChunks.ts). A block draws again only
// when one of its messages, a mark among them or what every row shares changes; a row is the chat's own component.

/** Two copies of one message that draw the same row (by default: the same record). */
export type SameMessage<T> = (a: T | undefined, b: T | undefined) => boolean;

export interface ChatRowProps<T, S> {
  message: T;
  /** the message before it in the list (whether its row joins it) */
  previous: T | undefined;
  /** the list's marks (the edited row, the highlighted one…): a message id when it is in this row's block, else null */
  marks: Readonly<Record<string, string | null>>;
  /** what every row shares (names, handlers) */
  shared: S;
}

export interface ChatRowsProps<T extends { id: string }, S extends object> {
  list: readonly T[];
  marks: Readonly<Record<string, string | null>>;
  shared: S;
  Row: ComponentType<ChatRowProps<T, S>>;
  sameMessage?: SameMessage<T>;
}

type Loose = { id: string };
type ChunkProps = Omit<ChatRowsProps<Loose, object>, 'list' | 'sameMessage'> & { items: readonly Loose[]; previous: Loose | undefined; sameMessage: SameMessage<Loose> };

const sameFields = (a: object, b: object) => sameProps<Record<string, unknown>>({})(a as Record<string, unknown>, b as Record<string, unknown>);

const sameChunkProps = (a: ChunkProps, b: ChunkProps): boolean =>
  a.sameMessage === b.sameMessage && sameProps<ChunkProps>({ items: sameItems(a.sameMessage), previous: a.sameMessage, marks: sameFields, shared: sameFields })(a, b);

const Chunk = memo(function Chunk({ items, previous, marks, shared, Row }: ChunkProps) {
  return (
    <div className={CHUNK_CLASS} style={chunkStyle(items.length)}>
      {items.map((m, i) => (
        <Row key={m.id} message={m} previous={i > 0 ? items[i - 1] : previous} marks={marks} shared={shared} />
      ))}
    </div>
  );
}, sameChunkProps);

const byIdentity: SameMessage<Loose> = Object.is;

function ChatRowsOf({ list, marks, shared, Row, sameMessage = byIdentity }: ChatRowsProps<Loose, object>) {
  const chunks = useRowChunks(list);
  return chunks.map((c) => {
    const own: Record<string, string | null> = {};
    for (const [name, id] of Object.entries(marks)) own[name] = markIn(c.items, id);
    return <Chunk key={c.key} items={c.items} previous={list[c.start - 1]} marks={own} shared={shared} Row={Row} sameMessage={sameMessage} />;
  });
}

const sameRowsProps = (a: ChatRowsProps<Loose, object>, b: ChatRowsProps<Loose, object>): boolean =>
  sameProps<ChatRowsProps<Loose, object>>({ marks: sameFields, shared: sameFields })(a, b);

/** The rows in blocks, drawn again only when what they show changes (not on typing, errors or other state of the view). */
export const ChatRows = memo(ChatRowsOf, sameRowsProps) as unknown as <T extends { id: string }, S extends object>(props: ChatRowsProps<T, S>) => ReactElement;
