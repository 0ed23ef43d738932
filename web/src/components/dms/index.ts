// What other areas use from direct and group chats.
export { DirectChatHub, DirectChatRows, openConversation, type OpenTarget } from './DirectChats';
export { useDirectChatStore } from '../../dms/store';
