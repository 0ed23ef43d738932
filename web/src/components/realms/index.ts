export { RealmRail } from './RealmRail';
export { RealmsLayer } from './RealmsLayer';
export { setInviteChannelSource } from './InviteDialog';
export { OnboardingFlow } from './Onboarding';
export { RulesChannelView } from './RulesChannelView';
export { useRealmAccess } from './realmAccess';
