import { useState } from 'react';
import { readFailure } from '../../api/errors';
import { RoleSchema, readRecord, readRecordList } from '../../api/schemas';
import { useAuthStore } from '../../auth/store';
import { realmInView, realmPort } from '../../realms/port';
import { useChannelStore } from '../../channels/store';
import { useUIStore } from '../../layout/store';
import { Button, FormError, Modal, Select } from '../ui';
import { PERMISSIONS } from '../../permissions/catalogue';
import { previewEffectivePermissions } from '../../permissions/check';
import { useViewAsStore, type ViewAsRole } from '../../permissions/viewAs';
import { isPlainObject } from '../../lib/storage';

// "View Server As Role": starts the realm's view-as session for a role.

const asRoles = (v: unknown): ViewAsRole[] => readRecordList(RoleSchema, v, 'role');

export function ViewAsRoleModal() {
  const open = useUIStore((s) => s.activeModal === 'viewRoleAs');
  const data = useUIStore((s) => (s.activeModal === 'viewRoleAs' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  if (!open) return null;
  const d = isPlainObject(data) ? data : {};
  const roles = asRoles(d.roles);
  const role = (isPlainObject(d.role) ? readRecord(RoleSchema, d.role, 'role') : null) ?? roles[0] ?? null;
  return <ViewAsForm roles={roles} initial={role} close={close} />;
}

function ViewAsForm({ roles, initial, close }: { roles: ViewAsRole[]; initial: ViewAsRole | null; close: () => void }) {
  const channels = useChannelStore((s) => s.channels);
  const categories = useChannelStore((s) => s.categories);
  const [roleId, setRoleId] = useState(initial ? String(initial.id) : '');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const role = roles.find((r) => String(r.id) === roleId) ?? initial;
  const bits = previewEffectivePermissions(role, roles);
  const visible = (bits & PERMISSIONS.VIEW_CHANNELS) !== 0n ? [...channels].sort((a, b) => a.position - b.position) : [];

  const start = async () => {
    if (!role) return;
    setBusy(true);
    setError(null);
    try {
      const port = realmPort();
      await port.post('/api/roles/view-as', { roleId: role.id });
      const me = await port.get<Record<string, unknown>>('/api/auth/me');
      useAuthStore.getState().applyServerAuthRefresh({ serverUrl: realmInView(), token: typeof me?.token === 'string' ? me.token : null, user: me?.user });
      await useChannelStore.getState().fetchChannels();
      useViewAsStore.getState().beginSession({ serverUrl: realmInView(), role, roles });
      const store = useChannelStore.getState();
      if (!visible.some((c) => c.id === store.activeChannelId)) store.setActiveChannel(visible[0]?.id ?? null);
      close();
    } catch (err) {
      setError(readFailure(err).error ?? 'Failed to start role view session.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal open onClose={close} title="View Server As Role">
      <div className="flex flex-col gap-3 text-sm">
        <p className="font-semibold">Preview the server as {role?.name ?? ''}</p>
        <p>This starts an authoritative server-side session that applies the selected role to your own access checks until you end it.</p>
        <div className="grid grid-cols-3 gap-2">
          <label className="flex flex-col gap-1 rounded bg-bg-input p-2">
            <span className="text-xs uppercase text-text-hint">Role</span>
            <Select value={roleId} onChange={(e) => setRoleId(e.target.value)} className="bg-transparent">
              {roles.map((r) => (
                <option key={String(r.id)} value={String(r.id)}>
                  {r.name}
                </option>
              ))}
            </Select>
          </label>
          <div className="rounded bg-bg-input p-2">
            <div className="text-xs uppercase text-text-hint">Preview Channels</div>
            <div data-testid="view-as-channel-count">{visible.length}</div>
          </div>
          <div className="rounded bg-bg-input p-2">
            <div className="text-xs uppercase text-text-hint">Categories</div>
            <div>{categories.length}</div>
          </div>
        </div>
        <h3 className="font-semibold">Session behavior</h3>
        <ul className="list-disc pl-5">
          <li>Channel visibility and permission checks are enforced by the server using the selected role plus the default role.</li>
          <li>Administrative routes and channel actions are limited until you end the session.</li>
          <li>A purple banner will appear at the top of chats until you end the session.</li>
        </ul>
        <FormError error={error} className="" />
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button disabled={busy || !role} onClick={() => void start()}>
            {busy ? 'Starting...' : 'Start View As'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
