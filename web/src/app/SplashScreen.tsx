import { SPLASH_FADE_MS } from '../lifecycle/bootRules';

export interface SplashScreenProps {
  visible: boolean;
  message?: string | null;
  background?: string;
}

/** The full-window start picture; while invisible it lets clicks through. */
export function SplashScreen({ visible, message, background = '#7c5cff' }: SplashScreenProps) {
  return (
    <div
      className="fixed inset-0 z-[9999] flex flex-col items-center justify-center"
      style={{
        background,
        opacity: visible ? 1 : 0,
        transition: `opacity ${SPLASH_FADE_MS}ms ease`,
        pointerEvents: visible ? 'auto' : 'none',
      }}
      data-testid="splash"
      aria-hidden={!visible}
    >
      <img src="./Vantoria.png" alt="Vantoria" width={160} height={160} style={{ filter: 'drop-shadow(0 8px 24px rgba(0,0,0,0.25))' }} />
      {message && <p style={{ marginTop: 28, fontSize: 15, color: 'rgba(255,255,255,0.9)' }}>{message}</p>}
    </div>
  );
}
