// People: the user's blocked list, private nicknames and notes, and the name rule.
export { displayNameOf } from './displayName';
export { useBlockedUsersStore, useNicknamesStore, useNotesStore, nicknameOf, blockedPeople, type BlockedPerson } from './stores';
export { followOtherTabs } from './sync';
export { normaliseProfile, mergeProfiles, type UserProfile } from './profile';
export * from './social';
export { presenceSources, livePresenceOf, statusText, elapsedDetailed, type LivePresence } from './presence';
export * from './socialForm';
