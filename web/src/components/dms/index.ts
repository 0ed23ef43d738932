// What other areas use from direct and group chats.
export { DirectChatHub, DirectChatRows, openConversation } from './DirectChats';
export { useDirectChatStore } from '../../dms/store';
export { GroupChatHub, GroupChatRows } from './GroupChats';
export { useGroupChatStore } from '../../dms/groups';
