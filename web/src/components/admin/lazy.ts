// Parts of the realm administration that load on demand.
export { ServerSettingsModal } from './ServerSettingsModal';
export { WebhookManager, type WebhookManagerProps } from './WebhookManager';
export { BotConsentDialog } from './BotConsentDialog';
export { ViewAsRoleModal } from './ViewAsRoleModal';
