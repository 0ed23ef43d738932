export { parseMessage, type Block, type Inline, type ParsedMessage } from './parse';
export {
  encodeMessageContext,
  encodeForwardedLink,
  isMessageMentioningUser,
  mentionAliasOf,
  parseForwardedLink,
  parseMessageContext,
  type MessageContext,
  type ParsedMessageContext,
} from './context';
export {
  buildExpressionToken,
  expressionImageUrl,
  normalizeExpressionId,
  normalizeExpressionName,
  normalizeOutgoingTokens,
  sanitizeBracketTokens,
  splitExpressionTokens,
} from './tokens';
export { setExpressionResolver, type ExpressionResolver, type ResolvedExpression } from './expressions';
export { loadEmojiShortcodes } from './emojiShortcodes';
