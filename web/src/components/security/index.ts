export { AccountSecurityTab } from './AccountSecurityTab';
export { DevicesSection } from './DevicesSection';
export { PASSKEY_TEXTS, completeHostedRegistration } from './passkeys';
