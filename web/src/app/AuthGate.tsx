import { lazy } from 'react';
import { RealmAuthPage, WelcomePage } from '../components/auth';
import { useAuthStore } from '../auth/store';
import { gateViewOf } from './gate';
import { LaunchProofCheck } from './LaunchProofCheck';

import { UpdateBanner } from './UpdateBanner';
import { loadFeatures } from './wiring/root';

// The signed-in layout (and the realm, channel and message code under it) loads
// only once an account is in, so the sign-in pages start without it; it renders
// once the session's features are wired. The route around this gate holds the
// Suspense and the chunk-error boundary.
const MainLayout = lazy(() =>
  Promise.all([import('../components/layout/MainLayout'), loadFeatures()]).then(([m, features]) => ({
    default: function WiredMainLayout() {
      return <m.MainLayout wiring={features.mainLayoutWiring} />;
    },
  })),
);

/** The "*" route: the sign-in pages or the main layout. */
export function AuthGate() {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const accountType = useAuthStore((s) => s.user?.accountType);
  const serverUrl = useAuthStore((s) => s.serverUrl);
  const hasServerInfo = useAuthStore((s) => s.serverInfo !== null);
  switch (gateViewOf({ isAuthenticated, accountType, serverUrl, hasServerInfo })) {
    case 'central':
      return (
        <>
          <LaunchProofCheck />
          <UpdateBanner />
          <MainLayout />
        </>
      );
    case 'local':
      return <MainLayout />;
    case 'realm-sign-in':
      return <RealmAuthPage />;
    default:
      return <WelcomePage />;
  }
}
