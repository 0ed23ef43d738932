import { useEffect, useState } from 'react';
import { createRealmClient } from '../../api/realm';
import { readWelcomeSettings, type WelcomeSettings } from '../../markup/inviteRules';

// A channel of type "rules": the realm's rules in place of messages. The
// rules come from the realm's welcome settings.

export function RulesChannelView({ url, token, realmName }: { url: string; token: string | null; realmName: string | null }) {
  const [settings, setSettings] = useState<WelcomeSettings | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let live = true;
    createRealmClient(url, token)
      .get('/api/welcome/settings')
      .then(({ data }) => live && setSettings(readWelcomeSettings(data)))
      .catch(() => live && setFailed(true));
    return () => {
      live = false;
    };
  }, [url, token]);

  return (
    <section className="flex flex-1 flex-col gap-3 overflow-y-auto p-6" data-testid="rules-channel">
      <h2 className="text-2xl font-semibold text-text-primary">Server Rules</h2>
      <p className="text-text-hint">{realmName || 'This realm'}</p>
      {failed ? (
        <p className="text-danger">Failed to load server rules.</p>
      ) : !settings ? (
        <p className="text-text-secondary">Loading rules...</p>
      ) : settings.rulesMode === 'markdown' ? (
        // Shown as text until the message renderer can draw it safely.
        <div className="whitespace-pre-wrap text-text-secondary">{settings.rulesMarkdown}</div>
      ) : (
        <ol className="flex list-decimal flex-col gap-2 pl-6 text-text-secondary">
          {settings.rules.map((r) => (
            <li key={r.id}>{r.content}</li>
          ))}
        </ol>
      )}
    </section>
  );
}
