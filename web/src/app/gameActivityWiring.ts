import { AUTH_BASE } from '../api/config';
import { handleGameLibraryChange, startActivityRunner, startDetectorLink, useGameActivityDetectorStore } from '../gameActivity';
import { desktopCall } from '../lib/desktop';
import { EV } from '../realtime/events';
import { listenAll, type Listenable } from '../realtime/listenAll';
import { socketRegistry } from '../realtime/socketRegistry';
import { onCentralConnect } from './connections/centralConnection';

// Game activity from the root: the desktop detector and the runner that
// publishes and restores the profile activity, and the game library's changes
// heard on the central connection.

/** The root hook "gameActivity": the detector link and the runner. */
export function startGameActivity(): () => void {
  const undoLink = startDetectorLink();
  const undoRunner = startActivityRunner();
  return () => {
    undoRunner();
    undoLink();
  };
}

function onLibraryChange(change: 'updated' | 'deleted', payload: unknown): void {
  handleGameLibraryChange(change, payload, {
    invalidateCatalog: () => void desktopCall('invalidateGameActivityCatalog'),
    current: () => {
      const activity = useGameActivityDetectorStore.getState().detectorState.activity;
      return { processName: activity?.processName ?? null, title: activity?.activityText ?? null };
    },
    setIcon: (url) => useGameActivityDetectorStore.getState().setGameIconUrl(url),
  });
}

/** Page-long: the game library's events on each central connection. */
export function installGameLibraryEvents(): () => void {
  let unlisten: (() => void) | null = null;
  let wired: unknown = null;
  const undoConnect = onCentralConnect(() => {
    const socket = socketRegistry.get(AUTH_BASE);
    if (!socket || socket === wired) return;
    unlisten?.();
    unlisten = listenAll(socket as unknown as Listenable, {
      [EV.gameLibraryGameUpdated]: (payload: unknown) => onLibraryChange('updated', payload),
      [EV.gameLibraryGameDeleted]: (payload: unknown) => onLibraryChange('deleted', payload),
    });
    wired = socket;
  });
  return () => {
    undoConnect();
    unlisten?.();
  };
}
