// The settings dialog, loaded the first time it opens.
export { ProfileSettingsModal } from './ProfileSettingsModal';
