import { useRef } from 'react';
import { useVersionStore } from '../../version/store';
import { detectEdition, versionLabelOf } from '../../desktop/versionLabel';

/** The version label of the settings footer; five clicks open the developer tab. */
export function VersionLabel({ onFiveClicks }: { onFiveClicks?: () => void }) {
  const clientVersion = useVersionStore((s) => s.clientVersion);
  const clicks = useRef(0);
  return (
    <button
      type="button"
      className="text-xs text-text-hint"
      data-testid="version-label"
      onClick={() => {
        clicks.current += 1;
        if (clicks.current >= 5) {
          clicks.current = 0;
          onFiveClicks?.();
        }
      }}
    >
      {versionLabelOf(clientVersion, detectEdition())}
    </button>
  );
}
