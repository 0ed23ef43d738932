// People: user pictures, profiles and the moderation dialogs.
export { Avatar, type AvatarProps } from './Avatar';
