export { BanMemberDialog } from '../../people/lazy';
