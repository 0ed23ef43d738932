export { RealmRail, type RealmRailProps } from './RealmRail';
export { RealmsLayer } from './RealmsLayer';
export { AddServerDialog, LeaveServerDialog, OfflineServersDialog, RealmTrustPrompt, type LeaveServerData } from './ServerDialogs';
export { CreateInviteDialog, setInviteChannelSource } from './InviteDialog';
export { OnboardingFlow, RealmOnboarding } from './Onboarding';
export { parseInviteLink, followServerAddress } from '../../markup/inviteRules';
export { RulesChannelView } from './RulesChannelView';
export { useRealmAccess } from './realmAccess';
