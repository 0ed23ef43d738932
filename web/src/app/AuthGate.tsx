import { RealmAuthPage, WelcomePage } from '../components/auth';
import { useAuthStore } from '../stores/authStore';
import { gateViewOf } from './gate';
import { MainLayoutSlot } from './MainLayoutSlot';
import { UpdateBanner } from './UpdateBanner';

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
          <UpdateBanner />
          <MainLayoutSlot />
        </>
      );
    case 'local':
      return <MainLayoutSlot />;
    case 'realm-sign-in':
      return <RealmAuthPage />;
    default:
      return <WelcomePage />;
  }
}
