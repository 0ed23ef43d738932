import { useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { useChannelStore } from '../../channels/store';
import { useUIStore } from '../../layout/store';
import { Button } from '../ui';
import { endViewAsSession, loadRolesForSwitch, type ViewAsSession } from './viewAs';

export interface ViewAsBannerProps {
  realmUrl: string;
  session: ViewAsSession;
}

/**
 * Ends the view-as session on the realm and takes the fresh user record;
 * answers null when it ended, else the error text ("" without one) while the
 * session keeps running.
 */
export async function finishViewAsSession(realmUrl: string): Promise<string | null> {
  const result = await endViewAsSession(realmUrl);
  if (!result.ok) return result.error ?? '';
  const auth = useAuthStore.getState();
  // the session keeps its own realm address; the reply names none
  auth.applyServerAuthRefresh({ serverUrl: realmUrl, token: result.token, user: result.user });
  useAuthStore.getState().updateUser({ viewAsRole: null });
  void useChannelStore.getState().fetchChannels();
  return null;
}

/** "Viewing server as …" with "Switch Role" and "End Session". */
export function ViewAsBanner({ realmUrl, session }: ViewAsBannerProps) {
  const [loadingRoles, setLoadingRoles] = useState(false);
  const [ending, setEnding] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const switchRole = async () => {
    setLoadingRoles(true);
    setError(null);
    try {
      useUIStore.getState().openModal('viewRoleAs', await loadRolesForSwitch(realmUrl, session));
    } catch {
      setError('Failed to load roles');
    } finally {
      setLoadingRoles(false);
    }
  };

  const end = async () => {
    setEnding(true);
    setError(null);
    const failure = await finishViewAsSession(realmUrl);
    setEnding(false);
    if (failure !== null) setError(failure || null);
  };

  return (
    <div className="flex flex-wrap items-center gap-3 bg-accent/20 px-4 py-2 text-sm" data-testid="view-as-banner">
      <span>
        Viewing server as <strong>{session.roleName}</strong>
      </span>
      <Button size="sm" variant="secondary" disabled={loadingRoles} onClick={() => void switchRole()}>
        {loadingRoles ? 'Loading Roles...' : 'Switch Role'}
      </Button>
      <Button size="sm" variant="danger" disabled={ending} onClick={() => void end()}>
        End Session
      </Button>
      {error && (
        <span role="alert" className="text-danger">
          {error}
        </span>
      )}
    </div>
  );
}
