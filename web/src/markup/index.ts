export { parseMessage } from './parse';
export { encodeMessageContext, parseMessageContext } from './context';
export { normalizeOutgoingTokens, sanitizeBracketTokens } from './tokens';
