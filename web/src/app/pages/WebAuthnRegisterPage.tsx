import { useParams } from 'react-router';

// Stand-in for the passkey registration page; loaded as its own chunk.
export default function WebAuthnRegisterPage() {
  const { flowId = '' } = useParams();
  return (
    <main className="flex h-full items-center justify-center p-6" data-testid="webauthn-register-page" data-flow={flowId}>
      <h1 className="text-2xl font-semibold">Vantoria</h1>
    </main>
  );
}
