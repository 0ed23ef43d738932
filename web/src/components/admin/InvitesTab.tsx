import { useCallback, useEffect, useState } from 'react';
import { useUIStore } from '../../layout/store';
import { Button, FormError } from '../ui';
import { adminDelete, adminGet, asList, confirmAction, errorText, notify } from './adminRequest';
import { inviteCopyLink, inviteExpiry, inviteUses, readInvites, type InviteRow } from './memberRules';

/** The rows with the time they were read at, for their expiry texts. */
const fetchInvites = async () => ({ rows: readInvites(asList(await adminGet('/api/invites', 'Failed to load invites'), 'invites')), now: Math.floor(Date.now() / 1000) });

/** The realm's invites: copy and revoke; new ones through the invite dialog. */
export function InvitesTab() {
  const [loaded, setRows] = useState<{ rows: InviteRow[]; now: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const fail = useCallback((err: unknown) => setError(errorText(err, 'Failed to load invites')), []);
  const reload = useCallback(() => fetchInvites().then(setRows, fail), [fail]);

  useEffect(() => {
    let live = true;
    fetchInvites().then(
      (next) => live && setRows(next),
      (err: unknown) => live && fail(err),
    );
    return () => {
      live = false;
    };
  }, [fail]);

  useEffect(() => {
    if (copied === null) return;
    const timer = setTimeout(() => setCopied(null), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async (code: string) => {
    try {
      await navigator.clipboard.writeText(inviteCopyLink(code, window.location.origin));
      setCopied(code);
    } catch {
      notify('Failed to copy to clipboard');
    }
  };

  const revoke = async (code: string) => {
    if (!confirmAction('Are you sure you want to revoke this invite?')) return;
    try {
      await adminDelete(`/api/invites/${encodeURIComponent(code)}`, 'Failed to revoke invite');
      await reload();
    } catch (err) {
      notify(errorText(err, 'Failed to revoke invite'));
    }
  };

  if (error) return <FormError error={error} className="rounded border border-danger p-3 text-sm" />;
  if (!loaded) return <p className="text-sm text-text-hint">Loading...</p>;
  const { rows, now } = loaded;
  return (
    <div className="flex flex-col gap-3" data-testid="admin-invites">
      <div>
        <Button size="sm" onClick={() => useUIStore.getState().setCreateInviteModalOpen(true)}>
          Create Invite
        </Button>
      </div>
      <table className="w-full text-left text-sm">
        <thead className="text-xs uppercase text-text-hint">
          <tr>
            <th className="py-1">Code</th>
            <th>Channel</th>
            <th>Creator</th>
            <th>Uses</th>
            <th>Expires</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.code} className="border-t border-border" data-testid={`invite-${row.code}`}>
              <td className="py-1 font-mono">{row.code}</td>
              <td>{row.channelName ? `# ${row.channelName}` : 'Any'}</td>
              <td>{row.creator}</td>
              <td>{inviteUses(row)}</td>
              <td>{inviteExpiry(row.expiresAt, now)}</td>
              <td className="flex gap-2 py-1">
                <Button size="sm" variant="secondary" onClick={() => void copy(row.code)}>
                  {copied === row.code ? '✓' : 'Copy'}
                </Button>
                <Button size="sm" variant="danger" onClick={() => void revoke(row.code)}>
                  Revoke
                </Button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
