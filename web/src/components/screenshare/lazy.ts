// Screen-share views that load on demand: the source picker, the setup
// wizard (dialog and stand-alone page) and the "Screenshare Settings" panel,
// which the settings dialog hosts.
export { ScreenSharePicker } from './ScreenSharePicker';
export { ScreenShareWizardModal, ScreenShareWizardPage } from './ScreenShareWizard';
export { ScreenShareSettingsPanel } from './ScreenShareSettingsPanel';
