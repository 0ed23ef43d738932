import { LazyDialogSlot } from './LazyDialogSlot';

export function BotConsentModal() {
  return <LazyDialogSlot id="botConsent" title="Authorize Bot" />;
}
