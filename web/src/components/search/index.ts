// What other areas use from the message search.
export { MessageSearchPanel, type MessageSearchPanelProps, type SearchChannel, type ConversationSearchSource } from './MessageSearchPanel';
export type { SearchResult } from './searchQuery';
export { searchConversation, pageOlder, type LocalMessage, type Participants } from './conversationSearch';
export { parseQuery, mergeFilters, NO_FILTERS, type SearchFilters } from './searchQuery';
