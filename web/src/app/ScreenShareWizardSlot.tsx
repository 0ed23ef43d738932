import { lazy, Suspense } from 'react';

// The wizard window's page: the screen-share setup wizard alone, full window.
const WizardPage = lazy(() => import('../components/screenshare/lazy').then((m) => ({ default: m.ScreenShareWizardPage })));

export function ScreenShareWizardSlot() {
  return (
    <Suspense fallback={<main className="flex h-full items-center justify-center p-6" data-testid="screenshare-wizard" />}>
      <WizardPage />
    </Suspense>
  );
}
