export { BotConsentDialog as BotConsentModal } from '../../admin/lazy';
