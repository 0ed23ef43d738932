// People: user pictures, profiles and the moderation dialogs.
export { Avatar, type AvatarProps } from './Avatar';
export { openProfile } from './openProfile';
export { BadgeRow, BadgeChip } from './BadgeRow';
export { StreakEmblem } from './StreakEmblem';
