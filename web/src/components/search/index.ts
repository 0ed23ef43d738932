// What other areas use from the message search.
export { MessageSearchPanel } from './MessageSearchPanel';
export type { SearchResult } from './searchQuery';
export { type LocalMessage } from './conversationSearch';
