export { WelcomePage } from './WelcomePage';
export { RealmAuthPage } from './RealmAuthPage';
export { OwnerClaimBanner } from './OwnerClaimBanner';
