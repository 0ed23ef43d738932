import { useState } from 'react';
import { failureText } from '../../../api/errors';
import { useAuthStore } from '../../../auth/store';
import { useServerStore } from '../../../realms/store';
import { Button, FormError, Select } from '../../ui';
import { realmAt } from './ports';

const USES = [0, 1, 5, 10, 25, 50] as const;
const DAYS = [0, 7, 14, 30, 90] as const;

const usesLabel = (n: number) => (n === 0 ? 'Unlimited Uses' : n === 1 ? '1 Use' : `${n} Uses`);
const daysLabel = (n: number) => (n === 0 ? 'Until Revoked' : `${n} Days`);

interface Candidate {
  url: string;
  token: string;
  name: string;
}

const hostOf = (url: string): string => {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
};

/** The realms an invite can be made on: every registry realm with a token for a central account, else the session's realm. */
function useCandidates(): Candidate[] {
  const user = useAuthStore((s) => s.user);
  const serverUrl = useAuthStore((s) => s.serverUrl);
  const token = useAuthStore((s) => s.token);
  const servers = useServerStore((s) => s.servers);
  if (user?.accountType === 'central') {
    return servers.filter((e) => !!e.token).map((e) => ({ url: e.url, token: e.token as string, name: e.name || (typeof e.info?.name === 'string' ? e.info.name : '') || hostOf(e.url) }));
  }
  return serverUrl && token ? [{ url: serverUrl, token, name: 'Current Server' }] : [];
}

/** The link of a created invite: the central one, else the direct one, else this page's invite route. */
export function createdInviteLink(reply: unknown, origin: string): string | null {
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  if (typeof r.centralUrl === 'string' && r.centralUrl) return r.centralUrl;
  if (typeof r.directUrl === 'string' && r.directUrl) return r.directUrl;
  if (typeof r.code === 'string' && r.code) return `${origin}/invite/${r.code}`;
  return null;
}

export function InvitePanel() {
  const candidates = useCandidates();
  const [chosen, setChosen] = useState<string>(() => candidates[0]?.url ?? '');
  const [uses, setUses] = useState<number>(0);
  const [days, setDays] = useState<number>(7);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [link, setLink] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  if (!candidates.length) return <p className="text-sm text-text-secondary" data-testid="invite-panel">No available servers found for invite creation.</p>;

  const create = async () => {
    const target = candidates.find((c) => c.url === chosen);
    if (!target) return setError('Select a server first.');
    setBusy(true);
    setError(null);
    setLink(null);
    setCopied(false);
    try {
      const reply = (await realmAt(target.url, target.token).post('/api/invites', { channelId: null, maxUses: uses, expiresIn: days === 0 ? null : days * 86400 })).data as unknown;
      const made = createdInviteLink(reply, window.location.origin);
      if (made) setLink(made);
      else setError('Invite created but no URL was returned by the server.');
    } catch (err) {
      setError(failureText(err, 'Failed to create invite on the selected server.'));
    } finally {
      setBusy(false);
    }
  };

  const copy = async () => {
    if (!link) return;
    try {
      await navigator.clipboard.writeText(link);
      setCopied(true);
    } catch {
      // the link stays shown to copy by hand
    }
  };

  const select = 'rounded bg-bg-input px-2 py-1 text-sm';
  return (
    <div className="flex flex-col gap-2 rounded bg-bg-deepest p-3" data-testid="invite-panel">
      <Select aria-label="Server" className={select} value={chosen} onChange={(e) => setChosen(e.target.value)}>
        {candidates.map((c) => (
          <option key={c.url} value={c.url}>
            {c.name}
          </option>
        ))}
      </Select>
      <div className="flex gap-2">
        <Select aria-label="Max uses" className={select} value={uses} onChange={(e) => setUses(Number(e.target.value))}>
          {USES.map((n) => (
            <option key={n} value={n}>
              {usesLabel(n)}
            </option>
          ))}
        </Select>
        <Select aria-label="Expires" className={select} value={days} onChange={(e) => setDays(Number(e.target.value))}>
          {DAYS.map((n) => (
            <option key={n} value={n}>
              {daysLabel(n)}
            </option>
          ))}
        </Select>
      </div>
      <Button size="sm" onClick={() => void create()} disabled={busy}>
        {busy ? 'Creating...' : 'Create Invite'}
      </Button>
      <FormError error={error} />
      {link && (
        <div className="flex gap-2">
          <input readOnly value={link} aria-label="Invite link" className="flex-1 rounded bg-bg-input px-2 py-1 font-mono text-xs" onFocus={(e) => e.target.select()} />
          <Button size="sm" variant="secondary" onClick={() => void copy()}>
            {copied ? 'Copied!' : 'Copy Link'}
          </Button>
        </div>
      )}
    </div>
  );
}
