// What other areas use from the forums.
export { ForumView } from './ForumView';
