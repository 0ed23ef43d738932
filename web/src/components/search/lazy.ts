// Parts of the message search that load on demand.
export { ConversationSearchSample, type ConversationSearchSampleData } from './ConversationSearchSample';
