import './messages.css';

export { MESSAGE_ACTIONS, keybindAction, realmMessageCapabilities, type ActionHandlers, type MessageActionId, type MessageChannelRights, type RowCapabilities } from './actions';
export { MessageAttachments, attachmentKind, attachmentsOf } from './MessageAttachments';
export { ReactionChips } from './ReactionChips';
export { VoiceMessagePlayer } from './VoiceMessagePlayer';
export { MessageActionBar, MessageMenuItems } from './MessageActionBar';
export { MessageEditBox, type EditVariant } from './MessageEditBox';
export { SystemMessageRow, jumpToMessage } from './SystemMessageRow';
export { MediaBatchRow, type BatchMessage } from './MediaBatchRow';
export { MessageContextBlock } from './MessageContextBlock';
export { MessageText } from './MessageText';
export { useNickname } from './nicknames';
export { isColour, roleIconSource, roleNameStyle } from './roleStyle';
export { authorDisplayName, contextLines, mentionsUser, rowHighlightClass, type ContextLine, type MentionNames } from './rowRules';
export { useRowTouch } from './rowTouch';
export { MESSAGE_EVENTS, eventThreadId } from './events';
export { VirtualRows, revealMessage, useMessageRevealer, useRowWindow } from './VirtualRows';
export { useListProbe } from './listProbe';
