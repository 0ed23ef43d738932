// What other areas use from the chat area.
export { ChannelContent } from './ChannelContent';
export { ThreadPanel } from './ThreadPanel';
export { MessageRow } from './MessageRow';
