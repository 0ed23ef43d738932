import { useState } from 'react';
import { useParams, useSearchParams } from 'react-router';
import { PASSKEY_TEXTS, completeHostedRegistration } from '../../components/security';
import { Button } from '../../components/ui';

type Step = { kind: 'start' } | { kind: 'running' } | { kind: 'done' } | { kind: 'failed'; message: string };

// The hosted page of a passkey registration started by the desktop app; loaded as its own chunk. The flow ends
// with its first outcome (the server finishes it on failure too), so a failure offers no second try here.
export default function WebAuthnRegisterPage() {
  const { flowId = '' } = useParams();
  const [query] = useSearchParams();
  const secret = query.get('secret') ?? '';
  const [step, setStep] = useState<Step>({ kind: 'start' });

  const go = async () => {
    setStep({ kind: 'running' });
    try {
      await completeHostedRegistration(flowId, secret);
      setStep({ kind: 'done' });
    } catch (error) {
      setStep({ kind: 'failed', message: error instanceof Error && error.message ? error.message : PASSKEY_TEXTS.flowFailed });
    }
  };

  let body;
  if (!flowId || !secret) body = <p role="alert">{PASSKEY_TEXTS.linkMissing}</p>;
  else if (step.kind === 'done')
    body = (
      <>
        <h1 className="text-2xl font-semibold">{PASSKEY_TEXTS.registered}</h1>
        <p>{PASSKEY_TEXTS.returnToApp}</p>
        <Button onClick={() => window.close()}>Close</Button>
      </>
    );
  else
    body = (
      <>
        <h1 className="text-2xl font-semibold">Vantoria</h1>
        {step.kind === 'failed' ? (
          <p role="alert">{step.message}</p>
        ) : (
          <Button onClick={() => void go()} disabled={step.kind === 'running'}>
            Continue
          </Button>
        )}
      </>
    );

  return (
    <main className="flex h-full flex-col items-center justify-center gap-4 p-6" data-testid="webauthn-register-page" data-flow={flowId}>
      {body}
    </main>
  );
}
