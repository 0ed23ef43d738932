// Stand-in for the stand-alone screen-share wizard page until it arrives.
export function ScreenShareWizardSlot() {
  return <main className="flex h-full items-center justify-center p-6" data-testid="screenshare-wizard" />;
}
