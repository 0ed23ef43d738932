// Direct-message and group encryption: pure functions over Web Crypto and
// X25519, loaded as a chunk of its own. Keys, secrets and plaintext are never logged.
export * from './texts';
export { toBase64, fromBase64 } from './encoding';
export {
  DM_MESSAGE_INFO,
  DM_WRAP_INFO_PREFIX,
  PREVIEW_INFO,
  dmWrapInfo,
  clearDerivedKeys,
  newPrivateKey,
  publicKeyOf,
} from './keys';
export * from './messages';
export * from './envelopes';
export * from './manifest';
