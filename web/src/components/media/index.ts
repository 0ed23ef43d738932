// What other areas use from the media views.
export { MediaControls, PushToTalkButton } from './MediaControls';
