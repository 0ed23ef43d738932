import { desktopCall, hasDesktopMember } from './desktop';
import { safeUrl } from './safeUrl';

/** Opens an http(s) address outside the client: the desktop's browser, else a new tab without opener. */
export function openOutside(url: string): void {
  const safe = safeUrl(url);
  if (!safe) return;
  if (hasDesktopMember('openExternal')) {
    void desktopCall('openExternal', safe);
    return;
  }
  window.open(safe, '_blank', 'noopener,noreferrer');
}
