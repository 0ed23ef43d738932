import { useCallback, useEffect, useState } from 'react';
import { botScopeDefinitions, scopeLabel } from '../../lib/botScopes';
import { Button, Checkbox, FormError } from '../ui';
import { safeUrl } from '../../lib/safeUrl';
import { realmInView } from '../../realms/port';
import { adminCall, adminDelete, adminGet, adminPost, adminUpload, asList, confirmAction, errorText, notify } from './adminRequest';
import { api } from '../../api';
import { BOT_USERNAME, anyInstalling, installAction, normalizeScopes, pluginStatusLabel, pluginStatusTone, readBots, toggleScope, type AdminBot } from './botRules';

const fieldClass = 'rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary';
const TONE_CLASS = { green: 'text-success', red: 'text-danger', amber: 'text-warning', muted: 'text-text-hint' } as const;

const fetchBots = async () => readBots(asList(await adminGet('/api/bots', 'Failed to load bots'), 'bots'));

/** A token shown once: it lives only in this notice, never in a store, storage or log. */
interface TokenNotice {
  username: string;
  token: string;
}

const tokenOf = (reply: unknown) => {
  const t = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>).token : null;
  return typeof t === 'string' && t !== '' ? t : null;
};

/** The realm's bot accounts: create with requested scopes, the one-time token, status, enable, regenerate and delete. */
export function BotsTab() {
  const [bots, setBots] = useState<AdminBot[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<TokenNotice | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const fail = useCallback((err: unknown) => setError(errorText(err, 'Failed to load bots')), []);
  const reload = useCallback(() => fetchBots().then(setBots, fail), [fail]);

  useEffect(() => {
    let live = true;
    fetchBots().then(
      (next) => live && setBots(next),
      (err: unknown) => live && fail(err),
    );
    return () => {
      live = false;
    };
  }, [fail]);

  // while a plugin installs, the list is read again every 3 s
  const installing = bots !== null && anyInstalling(bots);
  useEffect(() => {
    if (!installing) return;
    const timer = setInterval(() => void fetchBots().then(setBots, () => undefined), 3000);
    return () => clearInterval(timer);
  }, [installing]);

  const run = async (call: () => Promise<unknown>, fallback: string) => {
    try {
      await call();
    } catch (err) {
      notify(errorText(err, fallback));
    }
    await reload();
  };

  const regenerate = (bot: AdminBot) => {
    if (!confirmAction(`Regenerate bot token?\n\nThe current token for @${bot.username} stops working immediately and the bot is disconnected until it reconnects with the new token.`)) return;
    void run(async () => {
      const token = tokenOf(await adminPost(`/api/bots/${encodeURIComponent(bot.id)}/regenerate-token`, {}, 'Failed to regenerate token'));
      if (token) setNotice({ username: bot.username, token });
    }, 'Failed to regenerate token');
  };

  const remove = (bot: AdminBot) => {
    if (!confirmAction(`Delete bot?\n\n@${bot.username} will be removed from the member list and its token revoked. Its past messages are kept.`)) return;
    void run(() => adminDelete(`/api/bots/${encodeURIComponent(bot.id)}`, 'Failed to delete bot'), 'Failed to delete bot');
  };

  if (error) return <FormError error={error} className="rounded border border-danger p-3 text-sm" />;
  if (!bots) return <p className="text-sm text-text-hint">Loading...</p>;

  return (
    <div className="flex flex-col gap-4 text-sm" data-testid="admin-bots">
      <p className="text-text-hint">
        Bot accounts connect with a token and act like members — their server powers come from the roles you assign them in Roles & Members. Users individually allow or deny what each bot can do to them.
      </p>
      {notice && <TokenNoticeBox notice={notice} onDismiss={() => setNotice(null)} />}
      <CreateBot
        onCreated={(username, token) => {
          if (token) setNotice({ username, token });
          void reload();
        }}
      />
      {bots.length === 0 && <p className="text-text-hint">No bots yet. Create one, or drop a plugin bot into realm-plugins/ on the server.</p>}
      {bots.map((bot) => {
        const install = installAction(bot);
        return (
          <div key={bot.id} className="flex flex-col gap-1 rounded border border-border p-3" data-testid={`bot-${bot.username}`}>
            <div className="flex flex-wrap items-center gap-2">
              <span className={`h-2 w-2 rounded-full ${bot.online ? 'bg-success' : 'bg-text-muted'}`} aria-label={bot.online ? 'Online' : 'Offline'} />
              <span className="font-semibold">{bot.displayName ?? bot.username}</span>
              <span className="text-text-hint">@{bot.username}</span>
              <span className="rounded bg-bg-hover px-1.5 text-xs">{bot.kind === 'plugin' ? 'Plugin' : 'Token'}</span>
              {bot.kind === 'plugin' && <span className={`text-xs ${TONE_CLASS[pluginStatusTone(bot.pluginStatus)]}`}>{pluginStatusLabel(bot.pluginStatus)}</span>}
              {!bot.enabled && <span className="rounded bg-danger/30 px-1.5 text-xs">Disabled</span>}
            </div>
            <p>
              <span className="text-text-hint">Token: </span>
              <span className="font-mono">{bot.tokenPreview ?? 'Unavailable'}</span>
            </p>
            <p>
              <span className="text-text-hint">Requested consent: </span>
              {bot.requestedScopes.map(scopeLabel).join(', ')}
            </p>
            <p>
              <span className="text-text-hint">Commands: </span>
              {`${bot.commandCount} registered`}
            </p>
            <div className="flex flex-wrap gap-2 pt-1">
              {install && (
                <Button size="sm" onClick={() => void run(() => adminPost(`/api/bots/${encodeURIComponent(bot.id)}/install`, {}, 'Failed to approve install'), 'Failed to approve install')}>
                  {install}
                </Button>
              )}
              <Button size="sm" variant="secondary" aria-expanded={editing === bot.id} onClick={() => setEditing((id) => (id === bot.id ? null : bot.id))}>
                Edit
              </Button>
              <Button
                size="sm"
                variant="secondary"
                onClick={() => void run(() => adminCall(() => api.patch(`/api/bots/${encodeURIComponent(bot.id)}`, { enabled: !bot.enabled }), 'Failed to update bot'), 'Failed to update bot')}
              >
                {bot.enabled ? 'Disable' : 'Enable'}
              </Button>
              {bot.kind === 'token' && (
                <>
                  <Button size="sm" variant="secondary" onClick={() => regenerate(bot)}>
                    Regenerate Token
                  </Button>
                  <Button size="sm" variant="danger" onClick={() => remove(bot)}>
                    Delete
                  </Button>
                </>
              )}
            </div>
            {editing === bot.id && (
              <EditBot
                bot={bot}
                onSaved={() => {
                  setEditing(null);
                  void reload();
                }}
                onUploaded={() => void reload()}
              />
            )}
          </div>
        );
      })}
    </div>
  );
}

function TokenNoticeBox({ notice, onDismiss }: { notice: TokenNotice; onDismiss: () => void }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <div role="alert" className="flex flex-col gap-2 rounded border border-warning p-3" data-testid="bot-token-notice">
      <p className="font-semibold">{`Bot token for @${notice.username}`}</p>
      <code className="break-all rounded bg-bg-input px-2 py-1">{notice.token}</code>
      <p className="text-xs text-text-hint">Save this token now — it will not be shown again. Regenerating invalidates it immediately.</p>
      <div className="flex gap-2">
        <Button
          size="sm"
          onClick={() =>
            void navigator.clipboard.writeText(notice.token).then(
              () => setCopied(true),
              () => notify('Failed to copy to clipboard'),
            )
          }
        >
          {copied ? 'Copied!' : 'Copy Token'}
        </Button>
        <Button size="sm" variant="ghost" onClick={onDismiss}>
          Dismiss
        </Button>
      </div>
    </div>
  );
}

function CreateBot({ onCreated }: { onCreated: (username: string, token: string | null) => void }) {
  const [username, setUsername] = useState('');
  const [scopes, setScopes] = useState<string[]>(['interactions']);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const create = async () => {
    const name = username.trim();
    if (!name) {
      setError('Bot username required');
      return;
    }
    if (!BOT_USERNAME.test(name)) {
      setError('3-32 characters; letters, numbers and underscores.');
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const reply = await adminPost('/api/bots', { username: name, requestedScopes: scopes }, 'Failed to create bot');
      setUsername('');
      setScopes(['interactions']);
      onCreated(name, tokenOf(reply));
    } catch (err) {
      setError(errorText(err, 'Failed to create bot'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="flex flex-col gap-2 rounded border border-border p-3">
      <h4 className="font-semibold">Create Bot</h4>
      <label className="flex flex-col gap-1">
        <span>Bot username</span>
        <input className={fieldClass} placeholder="MusicBot" value={username} onChange={(e) => setUsername(e.target.value)} />
        <span className="text-xs text-text-hint">3-32 characters; letters, numbers and underscores.</span>
      </label>
      <fieldset className="flex flex-col gap-1">
        <legend className="mb-1">Permissions the bot asks users for</legend>
        {botScopeDefinitions.map((d) => (
          <label key={d.scope} className="flex items-start gap-2">
            <Checkbox className="mt-1" checked={scopes.includes(d.scope)} disabled={d.always} onChange={() => setScopes((s) => toggleScope(s, d.scope))} />
            <span>
              {d.label}
              {d.always && ' (always requested)'}
              <span className="block text-xs text-text-hint">{d.description}</span>
            </span>
          </label>
        ))}
      </fieldset>
      <FormError error={error} />
      <div>
        <Button size="sm" onClick={() => void create()} disabled={busy}>
          Create Bot & Generate Token
        </Button>
      </div>
    </section>
  );
}

/** A bot's profile and the scopes it asks for; the images are sent as soon as they are chosen. */
function EditBot({ bot, onSaved, onUploaded }: { bot: AdminBot; onSaved: () => void; onUploaded: () => void }) {
  const [displayName, setDisplayName] = useState(bot.displayName ?? '');
  const [bio, setBio] = useState(bot.bio);
  const [scopes, setScopes] = useState<string[]>(() => normalizeScopes(bot.requestedScopes));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const base = `/api/bots/${encodeURIComponent(bot.id)}`;

  const upload = async (kind: 'avatar' | 'banner', file: File) => {
    setError(null);
    try {
      await adminUpload(`${base}/${kind}`, kind, file, `Failed to upload ${kind}`);
      onUploaded();
    } catch (err) {
      setError(errorText(err, `Failed to upload ${kind}`));
    }
  };

  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await adminCall(() => api.patch(`${base}/profile`, { displayName: displayName.trim(), bio }), 'Failed to save bot');
      await adminCall(() => api.patch(base, { requestedScopes: scopes }), 'Failed to save bot');
      onSaved();
    } catch (err) {
      setError(errorText(err, 'Failed to save bot'));
    } finally {
      setBusy(false);
    }
  };

  const image = (kind: 'avatar' | 'banner', label: string) => {
    const src = safeUrl(bot[kind], realmInView());
    return (
      <label className="flex items-center gap-2">
        <span className="w-16">{label}</span>
        {src && <img src={src} alt="" className={kind === 'avatar' ? 'h-8 w-8 rounded-full object-cover' : 'h-8 w-24 rounded object-cover'} />}
        <input
          type="file"
          accept="image/png,image/jpeg,image/gif,image/webp"
          aria-label={`Bot ${kind}`}
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void upload(kind, file);
          }}
        />
      </label>
    );
  };

  return (
    <section className="mt-2 flex flex-col gap-2 border-t border-border pt-2" data-testid="bot-edit" aria-label={`Edit @${bot.username}`}>
      <label className="flex flex-col gap-1">
        <span>Display name</span>
        <input className={fieldClass} maxLength={32} value={displayName} onChange={(e) => setDisplayName(e.target.value)} />
      </label>
      {image('avatar', 'Avatar')}
      {image('banner', 'Banner')}
      <label className="flex flex-col gap-1">
        <span>Bio</span>
        <textarea className={fieldClass} rows={3} value={bio} onChange={(e) => setBio(e.target.value)} />
      </label>
      <fieldset className="flex flex-col gap-1">
        <legend className="mb-1">Permissions the bot asks users for</legend>
        {botScopeDefinitions.map((d) => (
          <label key={d.scope} className="flex items-center gap-2">
            <Checkbox checked={scopes.includes(d.scope)} disabled={d.always} onChange={() => setScopes((s) => toggleScope(s, d.scope))} />
            <span>
              {d.label}
              {d.always && ' (always requested)'}
            </span>
          </label>
        ))}
      </fieldset>
      <FormError error={error} />
      <div>
        <Button size="sm" onClick={() => void save()} disabled={busy}>
          Save
        </Button>
      </div>
    </section>
  );
}
