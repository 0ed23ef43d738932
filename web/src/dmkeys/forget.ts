// What sign-out and the removal of this device forget of direct messages:
// cached secrets, derived keys, this load's lookups and every local database.
import { clearDerivedKeys } from '../crypto';
import { clearAllDMStorage } from '../localdb/dmStorage';
import { resetKeyState } from './conversationKeys';
import { dropGroupKeys } from './groupKeys';
import { forgetCachedSecrets } from './secrets';

export async function forgetDirectMessages(): Promise<void> {
  forgetCachedSecrets();
  clearDerivedKeys();
  resetKeyState();
  dropGroupKeys();
  await clearAllDMStorage();
}
