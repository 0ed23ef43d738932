import { useEffect, useState } from 'react';
import { botScopeDefinitions, scopeLabel } from '../../../lib/botScopes';
import { isPlainObject } from '../../../lib/storage';
import { Checkbox, FormError } from '../../ui';
import { enc, realmPort } from './ports';

interface Consent {
  decision: 'allowed' | 'denied' | null;
  scopes: Record<string, boolean>;
}

function consentOf(reply: unknown): { consent: Consent; requested: string[] } {
  const r = isPlainObject(reply) ? reply : {};
  const c = isPlainObject(r.consent) ? r.consent : {};
  const decision = c.decision === 'allowed' || c.decision === 'denied' ? c.decision : null;
  const scopes: Record<string, boolean> = {};
  if (isPlainObject(c.scopes)) for (const [k, v] of Object.entries(c.scopes)) scopes[k] = v === true;
  const requested = Array.isArray(r.requestedScopes) ? r.requestedScopes.filter((s): s is string => typeof s === 'string') : [];
  return { consent: { decision, scopes }, requested };
}

/** What another user's bot may do to this user, on the realm in view. */
export function BotSettings({ botId, requestedScopes }: { botId: string; requestedScopes: readonly string[] }) {
  const [consent, setConsent] = useState<Consent | null>(null);
  const [requested, setRequested] = useState<string[]>([...requestedScopes]);
  const [error, setError] = useState<string | null>(null);
  const path = `/api/bots/${enc(botId)}/consent`;

  useEffect(() => {
    let live = true;
    realmPort.get(path).then(
      (reply) => {
        if (!live) return;
        const read = consentOf(reply);
        setConsent(read.consent);
        if (read.requested.length) setRequested(read.requested);
      },
      () => live && setError('Failed to load bot settings'),
    );
    return () => {
      live = false;
    };
  }, [path]);

  const save = async (next: Consent) => {
    const before = consent;
    setConsent(next);
    setError(null);
    try {
      await realmPort.put(path, { decision: next.decision, scopes: next.scopes });
    } catch {
      setConsent(before);
      setError('Failed to save bot settings');
    }
  };

  const blocked = consent?.decision === 'denied';
  const allowAll = Object.fromEntries(requested.map((s) => [s, true]));
  const ordered = [...botScopeDefinitions.map((d) => d.scope).filter((s) => requested.includes(s)), ...requested.filter((s) => !botScopeDefinitions.some((d) => d.scope === s))];

  return (
    <section className="flex flex-col gap-2" data-testid="bot-settings">
      <h3 className="text-xs font-bold uppercase text-text-secondary">Bot Settings</h3>
      <p className="text-xs text-text-hint">Control what this bot is allowed to do to you. These settings only affect your account.</p>
      {consent && (
        <>
          <label className="flex items-center justify-between gap-2 text-sm">
            <span>
              Block this bot <span className="block text-xs text-text-hint">Denies everything, including commands.</span>
            </span>
            <Checkbox checked={blocked} onChange={() => void save(blocked ? { decision: 'allowed', scopes: allowAll } : { decision: 'denied', scopes: {} })} />
          </label>
          {consent.decision === null && <p className="text-xs text-text-hint">You haven't decided yet — the bot will ask the first time you use one of its commands.</p>}
          {ordered.map((scope) => (
            <label key={scope} className="flex items-center justify-between gap-2 text-sm">
              <span>{scopeLabel(scope)}</span>
              <Checkbox
                disabled={blocked}
                checked={consent.decision === 'allowed' && consent.scopes[scope] === true}
                onChange={(e) => void save({ decision: 'allowed', scopes: { ...(consent.decision === 'allowed' ? consent.scopes : {}), [scope]: e.target.checked } })}
              />
            </label>
          ))}
        </>
      )}
      <FormError error={error} />
    </section>
  );
}
