import type { DesktopCaptureMode } from '../../settings/schema';

// What the source picker decides about desktop sources: the detected game's
// window, the recommended monitor, and a window that is shared as a monitor.

export interface PickerSource {
  id: string;
  name: string;
}

export interface DetectedGame {
  activityText: string | null;
  processName: string | null;
}

export const CAPTURE_MODE_LABELS: Record<DesktopCaptureMode, string> = {
  auto: 'Auto',
  'monitor-dxgi': 'Monitor / DXGI',
  'window-wgc': 'Window / WGC',
};

/** A window showing the game: its name holds the activity text or the process name without ".exe" (any case). */
export function windowMatchesGame(windowName: string, game: DetectedGame | null): boolean {
  if (!game) return false;
  const name = windowName.toLowerCase();
  const process = game.processName?.replace(/\.exe$/i, '') ?? '';
  return [game.activityText ?? '', process].some((needle) => needle.trim() !== '' && name.includes(needle.trim().toLowerCase()));
}

/** The Applications tab's first tile while a game runs and windows are not forced: the first screen. */
export function recommendedMonitor(game: DetectedGame | null, mode: DesktopCaptureMode, screens: readonly PickerSource[]): { source: PickerSource; label: string } | null {
  if (!game || mode === 'window-wgc' || screens.length === 0) return null;
  return { source: screens[0], label: game.activityText ? `${game.activityText} via monitor capture` : 'Monitor capture' };
}

/**
 * The source a chosen desktop source is shared as: a window becomes the first screen under "monitor-dxgi", or under
 * "auto" when it shows the game; the note says so.
 */
export function sharedDesktopSource(
  chosen: PickerSource,
  mode: DesktopCaptureMode,
  game: DetectedGame | null,
  screens: readonly PickerSource[],
): { source: PickerSource; note: string | null } {
  const replace = chosen.id.startsWith('window:') && screens.length > 0 && (mode === 'monitor-dxgi' || (mode === 'auto' && windowMatchesGame(chosen.name, game)));
  if (!replace) return { source: chosen, note: null };
  return { source: screens[0], note: `${CAPTURE_MODE_LABELS[mode]} will share ${screens[0].name} instead of this window.` };
}
