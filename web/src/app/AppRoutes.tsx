import { lazy, Suspense, type ReactNode } from 'react';
import { Route, Routes } from 'react-router';
import { AuthGate } from './AuthGate';
import { ChunkErrorBoundary } from '../components/layout/ChunkErrorBoundary';

const InvitePage = lazy(() => import('../components/realms/InvitePage').then((m) => ({ default: m.InvitePage })));
const WebAuthnRegisterPage = lazy(() => import('./pages/WebAuthnRegisterPage'));
const WebAuthnDeviceApprovalPage = lazy(() => import('./pages/WebAuthnDeviceApprovalPage'));

const guarded = (label: string, page: ReactNode) => (
  <ChunkErrorBoundary contextLabel={label}>
    <Suspense fallback={null}>{page}</Suspense>
  </ChunkErrorBoundary>
);

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/invite/:code" element={guarded('the invite page', <InvitePage />)} />
      <Route path="/webauthn/register/:flowId" element={guarded('the passkey registration page', <WebAuthnRegisterPage />)} />
      <Route
        path="/webauthn/device-approval/:flowId"
        element={guarded('the device approval page', <WebAuthnDeviceApprovalPage purpose="approval" />)}
      />
      <Route
        path="/webauthn/device-protection/:flowId"
        element={guarded('the device protection page', <WebAuthnDeviceApprovalPage purpose="protection" />)}
      />
      <Route path="*" element={guarded('the app', <AuthGate />)} />
    </Routes>
  );
}
