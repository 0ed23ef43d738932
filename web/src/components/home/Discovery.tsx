import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createAuthenticatedApi } from '../../api/central';
import { failureText } from '../../api/errors';
import { createRealmClient, currentPageProtocol } from '../../api/realm';
import { safeUrl } from '../../lib/safeUrl';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { Button, Input, Modal } from '../ui';
import { blockedOnPage, discoveryImage, discoveryParams, readDiscoverable, readPublishStatus, type Discoverable } from './rules';

// Realm discovery: searching the realms their owners published, and
// publishing the user's own ("Add Your Server").

const HTTP_ONLY_NOTE = 'HTTP-only server. Use desktop app to publish discovery.';

function DiscoveryCard({ realm }: { realm: Discoverable }) {
  const { t } = useTranslation();
  const banner = discoveryImage(realm.serverBanner, realm.serverUrl);
  const icon = discoveryImage(realm.serverIcon, realm.serverUrl);
  const name = realm.serverName || realm.serverUrl;
  return (
    <li className="flex flex-col overflow-hidden rounded border border-border bg-bg-sidebar" data-testid="discovery-card">
      <div
        className="h-20 bg-cover bg-center"
        aria-hidden
        style={{ backgroundImage: banner ? `url("${banner}")` : 'linear-gradient(135deg, rgb(99 102 241), rgb(34 211 238))' }}
      />
      <div className="flex flex-1 flex-col gap-1 p-3">
        <div className="flex items-center gap-2">
          {icon ? (
            <img src={icon} alt="" className="h-10 w-10 rounded-full object-cover" />
          ) : (
            <span aria-hidden className="flex h-10 w-10 items-center justify-center rounded-full bg-bg-deepest font-semibold">
              {name.charAt(0).toUpperCase()}
            </span>
          )}
          <div className="min-w-0">
            <h3 className="truncate font-semibold">{name}</h3>
            <p className="text-xs text-text-hint">{t('discover.members', { count: realm.memberCount })}</p>
          </div>
        </div>
        <p className="flex-1 text-sm text-text-secondary">{realm.serverDescription || t('discover.noDescription')}</p>
        <div>
          <Button size="sm" disabled={!realm.inviteCode} onClick={() => useUIStore.getState().openModal('inviteEmbed', { code: realm.inviteCode, url: realm.inviteUrl })}>
            {t('common.join')}
          </Button>
        </div>
      </div>
    </li>
  );
}

interface Manageable {
  url: string;
  name: string;
  icon: string | null;
  token: string | null;
  published: boolean;
  blocked: boolean;
}

/** The registry's realms the user owns, each asked with its own token, in parallel; failures drop the realm. */
async function loadManageable(): Promise<Manageable[]> {
  const protocol = currentPageProtocol();
  const entries = useServerStore.getState().servers;
  const rows = await Promise.all(
    entries.map(async (e): Promise<Manageable | null> => {
      const base = { url: e.url, name: e.name || e.url, icon: safeUrl(e.icon ?? null, e.url), token: e.token };
      if (blockedOnPage(e.url, protocol)) return { ...base, published: false, blocked: true };
      if (!e.token) return null;
      try {
        const { data } = await createRealmClient(e.url, e.token).get('/api/invites/discovery/status');
        const status = readPublishStatus(data);
        return status?.owner === true ? { ...base, published: status.published, blocked: false } : null;
      } catch {
        return null;
      }
    }),
  );
  return rows.filter((r): r is Manageable => r !== null);
}

function AddYourServerDialog({ onClose, onChanged }: { onClose: () => void; onChanged: () => void }) {
  const [rows, setRows] = useState<Manageable[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  // a new round of status requests after each publish or unpublish
  const [round, setRound] = useState(0);
  useEffect(() => {
    let alive = true;
    loadManageable().then(
      (list) => {
        if (!alive) return;
        setRows(list);
        setBusy(null);
      },
      (err: unknown) => {
        if (!alive) return;
        setRows([]);
        setBusy(null);
        setError(failureText(err, 'Failed to load server publish status'));
      },
    );
    return () => {
      alive = false;
    };
  }, [round]);

  const toggle = async (row: Manageable) => {
    setBusy(row.url);
    setError(null);
    try {
      const client = createRealmClient(row.url, row.token);
      if (row.published) await client.delete('/api/invites/discovery/unpublish');
      else await client.post('/api/invites/discovery/publish', {});
    } catch (err) {
      setError(failureText(err, row.published ? 'Failed to unpublish server from discovery' : 'Failed to publish server to discovery'));
    }
    setRound((n) => n + 1);
    onChanged();
  };

  return (
    <Modal open onClose={onClose} title="Add Your Server">
      <div className="flex flex-col gap-3 text-sm" data-testid="add-your-server">
        <p className="text-text-secondary">Only users with the server owner flag can publish a server to discovery. Publishing creates a permanent invite until revoked.</p>
        {rows?.some((r) => r.blocked) && <p className="rounded bg-bg-deepest p-2 text-warning">Some connected servers are HTTP-only and cannot be managed from the HTTPS web app.</p>}
        {error && (
          <p role="alert" className="text-danger">
            {error}
          </p>
        )}
        {rows === null ? (
          <p className="text-text-hint">Loading connected servers...</p>
        ) : rows.length === 0 ? (
          <p className="text-text-hint">No owner-managed servers found in your connected server list.</p>
        ) : (
          <ul className="flex flex-col gap-1">
            {rows.map((row) => (
              <li key={row.url} className="flex items-center gap-2 rounded bg-bg-sidebar p-2" data-testid="publish-row">
                {row.icon ? (
                  <img src={row.icon} alt="" className="h-8 w-8 rounded-full object-cover" />
                ) : (
                  <span aria-hidden className="flex h-8 w-8 items-center justify-center rounded-full bg-bg-deepest font-semibold">
                    {row.name.charAt(0).toUpperCase()}
                  </span>
                )}
                <div className="min-w-0 flex-1">
                  <div className="truncate font-semibold">{row.name}</div>
                  <div className="truncate text-xs text-text-hint">{row.url}</div>
                </div>
                {row.blocked ? (
                  <Button size="sm" variant="secondary" disabled title={HTTP_ONLY_NOTE}>
                    Desktop Required
                  </Button>
                ) : (
                  <Button size="sm" variant={row.published ? 'secondary' : 'primary'} disabled={busy !== null} onClick={() => void toggle(row)}>
                    {busy === row.url ? (row.published ? 'Removing...' : 'Publishing...') : row.published ? 'Unpublish' : 'Publish'}
                  </Button>
                )}
              </li>
            ))}
          </ul>
        )}
      </div>
    </Modal>
  );
}

export function Discovery() {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [realms, setRealms] = useState<Discoverable[] | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [publishing, setPublishing] = useState(false);
  // only the latest search's answer is shown
  const latest = useRef(0);

  const run = useCallback(
    (query: string) => {
      const mine = ++latest.current;
      createAuthenticatedApi()
        .get('/api/discovery', { params: discoveryParams(query) })
        .then(
          ({ data }) => {
            if (mine !== latest.current) return;
            setRealms(readDiscoverable(data));
            setError(null);
            setLoading(false);
          },
          (err: unknown) => {
            if (mine !== latest.current) return;
            setError(failureText(err, t('discover.loadFailed')));
            setLoading(false);
          },
        );
    },
    [t],
  );
  const search = () => {
    setLoading(true);
    run(text);
  };

  // entering the tab searches with the text it starts with (none)
  useEffect(() => run(''), [run]);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4" data-testid="discovery">
      <form
        className="flex flex-wrap items-end gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          search();
        }}
      >
        <div className="min-w-48 flex-1">
          <Input label={t('discover.searchServers')} placeholder={t('discover.searchPlaceholder')} value={text} onChange={(e) => setText(e.target.value)} />
        </div>
        <Button type="submit" variant="secondary" disabled={loading}>
          {loading ? t('common.refreshing') : t('common.refresh')}
        </Button>
        <Button type="button" onClick={() => setPublishing(true)}>
          {t('discover.addYourServer')}
        </Button>
      </form>
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      {realms === null ? (
        loading && <p className="text-sm text-text-hint">{t('discover.loading')}</p>
      ) : realms.length === 0 ? (
        <p className="text-sm text-text-hint">{t('discover.empty')}</p>
      ) : (
        <ul className="grid grid-cols-[repeat(auto-fill,minmax(16rem,1fr))] gap-3">
          {realms.map((r) => (
            <DiscoveryCard key={r.serverUrl} realm={r} />
          ))}
        </ul>
      )}
      {publishing && <AddYourServerDialog onClose={() => setPublishing(false)} onChanged={search} />}
    </div>
  );
}
