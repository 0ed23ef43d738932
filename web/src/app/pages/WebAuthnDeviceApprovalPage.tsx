import { useState } from 'react';
import { useParams, useSearchParams } from 'react-router';
import { Button } from '../../components/ui';
import { completeHostedFlow } from '../../devices/hostedPage';
import { DEVICE_TEXTS } from '../../devices/texts';

type Step = { kind: 'start' } | { kind: 'running' } | { kind: 'done' } | { kind: 'failed'; message: string };

// The hosted page of a device approval or protection flow; loaded as its own chunk.
export default function WebAuthnDeviceApprovalPage({ purpose }: { purpose: 'approval' | 'protection' }) {
  const { flowId = '' } = useParams();
  const [query] = useSearchParams();
  const secret = query.get('secret') ?? '';
  const [step, setStep] = useState<Step>({ kind: 'start' });
  const approval = purpose === 'approval';

  const go = async () => {
    setStep({ kind: 'running' });
    try {
      await completeHostedFlow(purpose, flowId, secret);
      setStep({ kind: 'done' });
    } catch (error) {
      setStep({ kind: 'failed', message: error instanceof Error && error.message ? error.message : DEVICE_TEXTS.verifyFailed });
    }
  };

  let body;
  if (!flowId || !secret) body = <p role="alert">{DEVICE_TEXTS.linkMissing}</p>;
  else if (step.kind === 'done')
    body = (
      <>
        <h1 className="text-2xl font-semibold">{approval ? DEVICE_TEXTS.approvedTitle : DEVICE_TEXTS.upgradedTitle}</h1>
        <p>{DEVICE_TEXTS.returnToApp}</p>
        <Button onClick={() => window.close()}>Close</Button>
      </>
    );
  else if (step.kind === 'failed')
    body = (
      <>
        <h1 className="text-2xl font-semibold">{approval ? DEVICE_TEXTS.approveTitle : DEVICE_TEXTS.upgradeTitle}</h1>
        <p role="alert">{step.message}</p>
        <Button onClick={() => setStep({ kind: 'start' })}>Try Again</Button>
      </>
    );
  else
    body = (
      <>
        <h1 className="text-2xl font-semibold">{approval ? DEVICE_TEXTS.approveTitle : DEVICE_TEXTS.upgradeTitle}</h1>
        <Button onClick={() => void go()} disabled={step.kind === 'running'}>
          Continue
        </Button>
      </>
    );

  return (
    <main className="flex h-full flex-col items-center justify-center gap-4 p-6" data-testid={`webauthn-device-${purpose}-page`} data-flow={flowId}>
      {body}
    </main>
  );
}
