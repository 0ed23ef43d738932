// Parts of people that load on demand.
export { KickMemberDialog, BanMemberDialog, MemberRemovalDialog, type MemberRemovalDialogProps } from './MemberRemovalDialog';
export { ProfileViewerModal } from './viewer/ProfileViewer';
export { SocialProfilePage } from './social/SocialProfilePage';
