export { MemberList } from './MemberList';
export { UserProfileBar } from './UserProfileBar';
export { useLiveRoleStyle } from './liveRoleStyle';
