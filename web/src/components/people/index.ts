// What other areas use from the people area.
export { Avatar } from './Avatar';
