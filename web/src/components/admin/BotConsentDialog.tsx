import { useState } from 'react';
import { api, failureText } from '../../api';
import { botScopeDefinitions, scopeLabel } from '../../lib/botScopes';
import { safeUrl } from '../../lib/safeUrl';
import type { BotConsentRequest } from '../../bots/store';
import { realmInView } from '../../realms/port';
import { useUIStore } from '../../layout/store';
import { Button, Checkbox, FormError, Modal } from '../ui';
import { consentBody } from './botRules';

// "Authorize Bot": what a bot that asked for consent may do to this user.

const isRequest = (data: unknown): data is BotConsentRequest =>
  typeof data === 'object' && data !== null && typeof (data as BotConsentRequest).botId === 'string' && Array.isArray((data as BotConsentRequest).requestedScopes);

export function BotConsentDialog() {
  const open = useUIStore((s) => s.activeModal === 'botConsent');
  const data = useUIStore((s) => (s.activeModal === 'botConsent' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  if (!open || !isRequest(data)) return null;
  return <ConsentForm key={data.botId} request={data} close={close} />;
}

function ConsentForm({ request, close }: { request: BotConsentRequest; close: () => void }) {
  const [unchecked, setUnchecked] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const name = request.botDisplayName || request.botUsername || 'This bot';
  const avatar = safeUrl(request.botAvatar, realmInView());
  const always = new Set(botScopeDefinitions.filter((d) => d.always).map((d) => d.scope));

  const decide = async (decision: 'allowed' | 'denied') => {
    setSaving(true);
    setError(null);
    try {
      await api.put(`/api/bots/${encodeURIComponent(request.botId)}/consent`, consentBody(decision, request.requestedScopes, unchecked));
    } catch (err) {
      setError(failureText(err, 'Failed to save your choice'));
      setSaving(false);
      return;
    }
    close();
    request.onDecided(decision);
  };

  const toggle = (scope: string) =>
    setUnchecked((prev) => {
      const next = new Set(prev);
      if (next.has(scope)) next.delete(scope);
      else next.add(scope);
      return next;
    });

  return (
    <Modal open onClose={close} title="Authorize Bot" className="max-w-md">
      <div className="flex flex-col gap-3 text-sm" data-testid="bot-consent">
        <div className="flex items-center gap-3">
          {avatar ? (
            <img src={avatar} alt="" className="h-10 w-10 rounded-full object-cover" />
          ) : (
            <span className="flex h-10 w-10 items-center justify-center rounded-full bg-accent-fill text-white">{name.slice(0, 1).toUpperCase()}</span>
          )}
          <div>
            <p className="font-semibold">
              {name} <span className="ml-1 rounded bg-accent-fill px-1 text-[10px] font-bold text-white">BOT</span>
            </p>
            <p className="text-text-hint">wants permission to interact with you</p>
          </div>
        </div>
        <ul className="flex flex-col gap-2">
          {request.requestedScopes.map((scope) => {
            const definition = botScopeDefinitions.find((d) => d.scope === scope);
            return (
              <li key={scope}>
                <label className="flex items-start gap-2">
                  <Checkbox checked={always.has(scope) || !unchecked.has(scope)} disabled={always.has(scope) || saving} onChange={() => toggle(scope)} />
                  <span>
                    <span className="font-medium">{scopeLabel(scope)}</span>
                    {definition && <span className="block text-xs text-text-hint">{definition.description}</span>}
                  </span>
                </label>
              </li>
            );
          })}
        </ul>
        <p className="text-xs text-text-hint">You can change this anytime from the bot&apos;s profile. Denying blocks the bot from interacting with you.</p>
        <FormError error={error} />
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={saving} onClick={() => void decide('denied')}>
            Deny
          </Button>
          <Button disabled={saving} onClick={() => void decide('allowed')}>
            Allow
          </Button>
        </div>
      </div>
    </Modal>
  );
}
