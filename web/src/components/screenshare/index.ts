// Screen share's parts that load with the app: opening the wizard.
export { openScreenshareWizard } from './shareSettings';
