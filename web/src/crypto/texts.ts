// Every error, bracket and header text of direct-message and group encryption.

export const DM_ERRORS = {
  noSyncKey: 'No sync key available',
  noKey: 'No v2 DM key available for this device',
  invalidV2: 'Invalid v2 encrypted payload',
  invalidV1: 'Invalid encrypted payload',
  decryptFailed: 'Failed to decrypt message',
  unsupportedWrap: 'Unsupported wrapped DM key version',
  groupKeyLength: 'Invalid group key length',
} as const;

export const missingGroupKeyError = (version: number): string => `Missing group key v${version}`;
export const missingGroupKeyText = (version: number): string => `[Missing group key v${version}]`;
export const undecryptableGroupText = (version: number): string => `[Unable to decrypt message (key v${version})]`;

export type EncryptionState = 'pending' | 'locked' | 'synced';

export const ENCRYPTION_STATE_TEXTS: Readonly<Record<EncryptionState, string>> = {
  pending:
    'Not yet end-to-end encrypted — encryption turns on once you both have a set-up device. Messages are still protected in transit.',
  locked: "This device can't read these messages yet. Approve it from another trusted device to sync the keys.",
  synced: 'Messages are end-to-end encrypted.',
};

export const ATTACHMENT_PREVIEW = '(attachment)';
export const ANONYMOUS_SENDER = 'New message';
