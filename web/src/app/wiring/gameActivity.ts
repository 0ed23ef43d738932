import { handleGameLibraryChange, startActivityRunner, startDetectorLink, useGameActivityDetectorStore } from '../../gameActivity';
import { desktopCall } from '../../lib/desktop';
import { EV } from '../../realtime/events';
import { listenOnCentralSocket } from '../../realtime/connections/centralConnection';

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
  return listenOnCentralSocket({
    [EV.gameLibraryGameUpdated]: (payload) => onLibraryChange('updated', payload),
    [EV.gameLibraryGameDeleted]: (payload) => onLibraryChange('deleted', payload),
  }).undo;
}
