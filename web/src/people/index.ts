// People: the user's blocked list, private nicknames and notes, and the name rule.
export { displayNameOf } from './displayName';
export { useBlockedUsersStore, useNicknamesStore, useNotesStore, nicknameOf, type BlockedUsersState, type NicknamesState, type NotesState } from './stores';
export { followOtherTabs } from './sync';
