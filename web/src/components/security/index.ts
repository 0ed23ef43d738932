export { AccountSecurityTab } from './AccountSecurityTab';
export { PASSKEY_TEXTS, completeHostedRegistration } from './passkeys';
