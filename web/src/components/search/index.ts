// What other areas use from the message search.
export { MessageSearchPanel, type MessageSearchPanelProps, type SearchChannel } from './MessageSearchPanel';
export type { SearchResult } from './searchQuery';
