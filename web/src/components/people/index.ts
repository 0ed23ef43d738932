// People: user pictures, profiles and the moderation dialogs.
export { Avatar } from './Avatar';
export { openProfile } from './openProfile';
