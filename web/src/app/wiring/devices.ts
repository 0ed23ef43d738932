import { forgetCachedSecrets } from '../../dmkeys/secrets';
import { authHooks, useAuthStore } from '../../auth/store';
import { registerRootHook } from '../rootHooks';

// Devices and encrypted direct messages plugged into the root and the sign-out.
// Their code (and the encryption code under it) loads on first use.

const isCentralSession = (): boolean => {
  const { user, token } = useAuthStore.getState();
  return user?.accountType === 'central' && typeof token === 'string' && token !== '';
};

/** Registration and launch proof for every central session; keys, secrets and history forgotten at sign-out. */
export function installDeviceHooks(): () => void {
  const undoProof = registerRootHook('launchProof', async () => {
    if (!isCentralSession()) return;
    const { registerAndProve } = await import('../../devices/launchProof');
    await registerAndProve();
  });
  const undoSignOut = authHooks.install({
    deleteAllDmDatabases: async () => {
      // at once: the secrets must not outlive the session even if the page goes away now
      forgetCachedSecrets();
      const { forgetDirectMessages } = await import('../../dmkeys/forget');
      await forgetDirectMessages();
    },
  });
  return () => {
    undoSignOut();
    undoProof();
  };
}
