import { useEffect, useRef, useState } from 'react';
import { createRealmClient } from '../../api/realm';
import { safeUrl } from '../../lib/safeUrl';
import { useAuthStore } from '../../auth/store';
import { activeRealmHooks } from '../../realms/hooks';
import { useRealmAccess } from './realmAccess';
import { Button, Checkbox, Spinner } from '../ui';
import { isAnswered, readWelcomeSettings, toggleAnswer, type OnboardingAnswers, type WelcomeSettings } from '../../markup/inviteRules';

// The welcome board of a realm: arrival, its questions, its rules, then in.

const FAILED = 'Something went wrong. Please try again.';

export interface OnboardingFlowProps {
  url: string;
  token: string | null;
  realmName: string | null;
  /** Administrators preview the flow: nothing is posted. */
  preview?: boolean;
  onDone: () => void;
}

export function OnboardingFlow({ url, token, realmName, preview = false, onDone }: OnboardingFlowProps) {
  const [settings, setSettings] = useState<WelcomeSettings | null>(null);
  const [step, setStep] = useState(0);
  const [answers, setAnswers] = useState<OnboardingAnswers>({});
  const [agreed, setAgreed] = useState(false);
  const [entering, setEntering] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const done = useRef(onDone);
  useEffect(() => {
    done.current = onDone;
  }, [onDone]);

  useEffect(() => {
    let live = true;
    createRealmClient(url, token)
      .get('/api/welcome/settings')
      .then(({ data }) => live && setSettings(readWelcomeSettings(data)))
      // A board that cannot load never keeps anyone out.
      .catch(() => live && done.current());
    return () => {
      live = false;
    };
  }, [url, token]);

  if (!settings) {
    return (
      <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/80">
        <Spinner size="lg" />
      </div>
    );
  }

  const questions = settings.questions;
  const rulesStep = questions.length + 1;
  const bg = settings.bg ? safeUrl(settings.bg, url) : null;

  const enter = async () => {
    if (preview) {
      onDone();
      return;
    }
    setEntering(true);
    setError(null);
    try {
      await createRealmClient(url, token).post('/api/welcome/complete', { answers });
      useAuthStore.getState().setOnboardingCompleted();
      try {
        activeRealmHooks().reloadChannels?.();
      } catch {
        // the channels load later
      }
      onDone();
    } catch {
      setError(FAILED);
      setStep(rulesStep);
    } finally {
      setEntering(false);
    }
  };

  let card;
  if (step === 0) {
    card = (
      <>
        <h2 className="text-2xl font-semibold text-text-primary">{`Arriving at ${realmName || 'this Realm'}`}</h2>
        <p className="text-text-secondary">This Realm is going to ask you some stuff before entering...</p>
        <Button onClick={() => setStep(1)}>Continue</Button>
      </>
    );
  } else if (step <= questions.length) {
    const q = questions[step - 1];
    const last = step === questions.length;
    const chosen = answers[q.id];
    card = (
      <>
        <p className="text-sm text-text-hint">{`Question ${step} of ${questions.length}`}</p>
        <h2 className="text-xl font-semibold text-text-primary">{q.question}</h2>
        {q.allowMultiple && <p className="text-sm text-text-hint">Select all that apply</p>}
        <div className="flex flex-col gap-2">
          {q.answers.map((a) => {
            const on = Array.isArray(chosen) ? chosen.includes(a.id) : chosen === a.id;
            return (
              <button
                key={a.id}
                type="button"
                aria-pressed={on}
                onClick={() => setAnswers((current) => toggleAnswer(current, q, a.id))}
                className={`rounded border px-3 py-2 text-left ${on ? 'border-accent bg-accent/20 text-text-primary' : 'border-border text-text-secondary hover:bg-bg-hover'}`}
              >
                {a.emoji && <span className="mr-2">{a.emoji}</span>}
                {a.text}
              </button>
            );
          })}
        </div>
        <div className="flex justify-end gap-2">
          {!q.required && (
            <Button variant="ghost" onClick={() => setStep(step + 1)}>
              Skip
            </Button>
          )}
          <Button onClick={() => setStep(step + 1)} disabled={q.required && !isAnswered(answers, q)}>
            {last ? 'Finish' : 'Next'}
          </Button>
        </div>
      </>
    );
  } else {
    card = (
      <>
        <h2 className="text-2xl font-semibold text-text-primary">Realm Rules</h2>
        <p className="text-text-secondary">Please read and accept the rules before entering</p>
        {settings.rulesMode === 'markdown' ? (
          <div className="max-h-64 overflow-y-auto whitespace-pre-wrap rounded bg-bg-sidebar p-3 text-left text-text-secondary">{settings.rulesMarkdown}</div>
        ) : (
          <ol className="flex list-decimal flex-col gap-1 pl-6 text-left text-text-secondary">
            {settings.rules.map((r) => (
              <li key={r.id}>{r.content}</li>
            ))}
          </ol>
        )}
        <label className="flex items-center gap-2 text-text-primary">
          <Checkbox checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />I have read and agree to the rules
        </label>
        {error && <p className="text-sm text-danger">{error}</p>}
        <Button onClick={() => void enter()} disabled={!agreed || entering}>
          {entering ? 'Entering the Realm...' : preview ? 'Finish Preview' : 'Enter the Realm'}
        </Button>
      </>
    );
  }

  return (
    <div role="dialog" aria-label="Onboarding" className="fixed inset-0 z-40 flex items-center justify-center bg-black p-4" data-testid="onboarding">
      {bg && <img src={bg} alt="" className="absolute inset-0 h-full w-full object-cover opacity-30" />}
      <div className="relative flex max-h-full w-full max-w-lg flex-col gap-4 overflow-y-auto rounded-xl border border-border bg-bg-elevated p-6 shadow-2xl" data-testid="onboarding-card">
        {preview && (
          <div className="flex items-center justify-between gap-2 text-sm text-text-hint">
            <span>Preview the onboarding flow exactly as users will see it.</span>
            <Button size="sm" variant="ghost" onClick={onDone}>
              Close Preview
            </Button>
          </div>
        )}
        {card}
      </div>
    </div>
  );
}

/** The welcome board over the application while the active realm asks for it. */
export function RealmOnboarding() {
  const { url, token, name, info } = useRealmAccess();
  const pending = useAuthStore((s) => s.user?.onboardingCompleted === false);
  const [doneFor, setDoneFor] = useState<string | null>(null);
  if (!url || !pending || info?.welcomeBoardEnabled !== true || doneFor === url) return null;
  return <OnboardingFlow key={url} url={url} token={token} realmName={name} onDone={() => setDoneFor(url)} />;
}
