// Parts of people that load on demand.
export { KickMemberDialog, BanMemberDialog } from './MemberRemovalDialog';
export { ProfileViewerModal } from './viewer/ProfileViewer';
export { SocialProfilePage } from './social/SocialProfilePage';
