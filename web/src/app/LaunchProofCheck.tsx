import { useEffect } from 'react';
import { useAuthStore } from '../auth/store';
import { runLaunchProof } from './rootEffects';

/** The device proof of this launch, at each start and change of a central session; shows nothing. */
export function LaunchProofCheck() {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const token = useAuthStore((s) => s.token);
  useEffect(() => {
    if (userId !== null && token) void runLaunchProof();
  }, [userId, token]);
  return null;
}
