export { MemberList } from './MemberList';
export { PresenceLine, type PresenceLineProps } from './PresenceLine';
export { UserProfileBar } from './UserProfileBar';
export { useLiveRoleStyle } from './liveRoleStyle';
