export { KickMemberDialog } from '../../people/lazy';
