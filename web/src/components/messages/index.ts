import './messages.css';

export {
  MESSAGE_ACTIONS,
  KEYBIND_MESSAGE_ACTIONS,
  contextMenuActions,
  hoverBarActions,
  hoverTitle,
  keybindAction,
  realmMessageCapabilities,
  type ActionHandlers,
  type MessageAction,
  type MessageActionId,
  type MessageCapabilities,
  type MessageChannelRights,
  type RealmRightsInput,
  type RowCapabilities,
} from './actions';
export { contentTagsOf, firstCoverText, isGated, otherCoverMark, tagLabels } from './gating';
export { MessageAttachments, attachmentKind, attachmentsOf, type AttachmentFields, type MessageAttachmentsProps } from './MessageAttachments';
export { ReactionChips, type ReactionView } from './ReactionChips';
export { formatCallDuration, systemMessageText } from './systemText';
export { isVoiceExpired, voiceExpiryLabel } from './voice';
export { VoiceMessagePlayer } from './VoiceMessagePlayer';
export { MessageActionBar, MessageMenuItems, type MessageActionBarProps } from './MessageActionBar';
export { MessageEditBox, editKeyAction, editRows, type EditVariant, type MessageEditBoxProps } from './MessageEditBox';
export { SystemMessageRow, jumpToMessage, type SystemMessageRowProps } from './SystemMessageRow';
export { MediaBatchRow, BATCH_SCROLL_PX, BATCH_TILE, type BatchMessage, type MediaBatchRowProps } from './MediaBatchRow';
export { MessageContextBlock } from './MessageContextBlock';
export { MessageText, viewerItemsOf, type MessageAttachmentRef, type MessageTextProps } from './MessageText';
export { ExternalAnchor } from './ExternalAnchor';
export { LinkEmbed, openMediaViewer } from './LinkEmbed';
export { useNickname, nicknamesOf } from './nicknames';
export { flowHash, isColour, roleIconSource, roleNameStyle, styleColours, type RoleNameStyle } from './roleStyle';
export {
  authorDisplayName,
  contextLines,
  mentionsUser,
  oneLine,
  rowHighlightClass,
  touchGesture,
  touchMenuPoint,
  type ContextLine,
  type MentionNames,
} from './rowRules';
export { useRowTouch } from './rowTouch';
export { MESSAGE_EVENTS, eventThreadId } from './events';
export { VirtualRows, revealMessage, useMessageRevealer, useRowWindow, type RowWindow, type RowWindowOptions, type VirtualRowsProps } from './VirtualRows';
