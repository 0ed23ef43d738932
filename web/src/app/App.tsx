import { useLocation } from 'react-router';
import { AppRoot } from './AppRoot';
import { ScreenShareWizardSlot } from './ScreenShareWizardSlot';

declare global {
  interface Window {
    __VANTORIA_STANDALONE__?: string;
  }
}

/** The stand-alone page a window asks for: the query's `standalone`, else the wizard window's global. */
export function standalonePageOf(search: string, global: unknown): string | null {
  const fromQuery = new URLSearchParams(search).get('standalone');
  if (fromQuery) return fromQuery;
  return typeof global === 'string' && global !== '' ? global : null;
}

export function App() {
  const { search } = useLocation();
  const standalone = standalonePageOf(search, window.__VANTORIA_STANDALONE__);
  return standalone === 'screenshare-wizard' ? <ScreenShareWizardSlot /> : <AppRoot />;
}
