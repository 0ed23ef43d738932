import { useParams } from 'react-router';

// Stand-in for the device approval and device protection page; loaded as its own chunk.
export default function WebAuthnDeviceApprovalPage({ purpose }: { purpose: 'approval' | 'protection' }) {
  const { flowId = '' } = useParams();
  return (
    <main className="flex h-full items-center justify-center p-6" data-testid={`webauthn-device-${purpose}-page`} data-flow={flowId}>
      <h1 className="text-2xl font-semibold">Vantoria</h1>
    </main>
  );
}
