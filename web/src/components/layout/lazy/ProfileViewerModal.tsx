export { ProfileViewerModal } from '../../people/lazy';
