import { followOtherTabs, useBlockedUsersStore } from '../people';
import { voiceHooks } from '../voice/voiceStore';

/** People's lists at the root: other tabs' changes followed; voice plays nothing of a blocked user. */
export function installPeople(): () => void {
  const undos = [followOtherTabs(), voiceHooks.install({ isBlocked: (userId) => useBlockedUsersStore.getState().isBlocked(userId) })];
  return () => {
    for (const undo of undos.reverse()) undo();
  };
}
