import { ACTIVITY_MARKERS, activityWords, compactElapsed, detailedElapsed, elapsedSeconds, hasActivity, type PresenceFields } from '../../members/presenceText';
import { useState } from 'react';
import { useGameIconByTitle } from '../activity';
import { useSecondClock } from './clock';

// A member's custom status and activity: marker, type and text, and the time
// since the activity began. The status form (lists) shows the activity in
// place of the custom status; the profile form shows both.

function Elapsed({ startedAt, format }: { startedAt: number; format: 'compact' | 'detailed' }) {
  const now = useSecondClock();
  const seconds = elapsedSeconds(startedAt, now);
  if (seconds === null) return null;
  return <span data-testid="presence-elapsed"> • {format === 'compact' ? compactElapsed(seconds) : detailedElapsed(seconds)}</span>;
}

/** A game's icon from the game library (or the one given), 14 px; 🎮 without one or when it fails to load. */
function PlayingIcon({ title, given }: { title: string; given: string | null }) {
  const looked = useGameIconByTitle(given ? null : title);
  const url = given ?? looked;
  const [failed, setFailed] = useState<string | null>(null);
  if (!url || failed === url) return <>{ACTIVITY_MARKERS.Playing}</>;
  return <img src={url} alt="" width={14} height={14} className="inline-block align-[-2px]" onError={() => setFailed(url)} />;
}

export interface PresenceLineProps {
  presence: PresenceFields;
  format?: 'compact' | 'detailed';
  mode?: 'status' | 'profile';
  /** the game's icon address for "Playing", when the lookup found one */
  gameIcon?: string | null;
  className?: string;
}

export function PresenceLine({ presence, format = 'compact', mode = 'status', gameIcon = null, className = '' }: PresenceLineProps) {
  const custom = typeof presence.customStatusText === 'string' ? presence.customStatusText.trim() : '';
  const activity = hasActivity(presence);
  if (!activity && custom === '') return null;
  const type = String(presence.activityType).trim();
  const start = presence.activityStartedAt;
  const marker = type === 'Playing' ? <PlayingIcon title={String(presence.activityText).trim()} given={gameIcon} /> : Object.hasOwn(ACTIVITY_MARKERS, type) ? ACTIVITY_MARKERS[type] : null;
  const activityNode = activity ? (
    <span data-testid="presence-activity">
      {marker && <>{marker} </>}
      {type === 'Custom' ? (
        activityWords(presence)
      ) : (
        <>
          <b>{type}</b> {String(presence.activityText).trim()}
        </>
      )}
      {typeof start === 'number' && <Elapsed startedAt={start} format={format} />}
    </span>
  ) : null;
  return (
    <div className={`truncate text-xs text-text-hint ${className}`} data-testid="presence-line">
      {mode === 'profile' ? (
        <>
          {custom !== '' && <span data-testid="presence-custom">{custom}</span>}
          {custom !== '' && activityNode && ' • '}
          {activityNode}
        </>
      ) : (
        (activityNode ?? <span data-testid="presence-custom">{custom}</span>)
      )}
    </div>
  );
}
