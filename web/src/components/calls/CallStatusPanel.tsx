import { useEffect, useState } from 'react';
import { mediaStatusText, pingTone } from '../../calls/callRules';
import { getCallSocket, useCallStore } from '../../calls/store';
import { emitWithAck } from '../../realtime/socketRegistry';
import { useVoiceStore } from '../../voice/store';
import { AUTH_BASE, useMediaCore } from './media';

// The call's connection lines: the media status with the server ping
// ("call:ping", else the health request's round trip, every 2 s), the media
// path and what the call is. Shown during a call while the user is in no
// voice channel.

const PING_EVERY_MS = 2_000;
const PING_TIMEOUT_MS = 1_500;

/** One ping: the acknowledged "call:ping", else the health request; null when neither answers. */
export async function measurePing(now: () => number = () => performance.now()): Promise<number | null> {
  const start = now();
  const ack = await emitWithAck(getCallSocket(), 'call:ping', undefined, PING_TIMEOUT_MS);
  if (ack !== null) return Math.max(1, Math.round(now() - start));
  const healthStart = now();
  try {
    const reply = await fetch(`${AUTH_BASE}/health?ts=${Date.now()}`, { cache: 'no-store', credentials: 'omit' });
    if (!reply.ok) return null;
    return Math.max(1, Math.round(now() - healthStart));
  } catch {
    return null;
  }
}

const TONE_CLASS = { good: 'text-green-500', ok: 'text-yellow-500', bad: 'text-red-500', connected: 'text-green-500', waiting: 'text-amber-500' } as const;

export function CallStatusPanel() {
  const dm = useCallStore((s) => s.activeDMCall);
  const group = useCallStore((s) => s.activeGroupCall);
  const inVoice = useVoiceStore((s) => s.activeChannelId !== null);
  const label = useMediaCore((s) => s.statusLabel, 'Disconnected');
  const state = useMediaCore((s) => s.connectionState, 'disconnected');
  const [ping, setPing] = useState<number | null>(null);
  const active = (dm?.status === 'active' || group !== null) && !inVoice;

  useEffect(() => {
    if (!active) return;
    let live = true;
    let busy = false;
    const probe = async () => {
      if (busy) return;
      busy = true;
      const value = await measurePing();
      busy = false;
      if (live && value !== null) setPing(value);
    };
    void probe();
    const timer = setInterval(() => void probe(), PING_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [active]);

  if (!active) return null;
  const tone = pingTone(ping, state === 'connected');
  return (
    <div className="rounded bg-bg-deepest px-3 py-2 text-xs" data-testid="call-status">
      <div className={TONE_CLASS[tone]}>
        {mediaStatusText(label)} - Server Ping {ping === null ? 'measuring...' : `${ping} ms`}
      </div>
      <div className="text-text-hint">Media Path LiveKit SFU / {state}</div>
      <div className="text-text-hint">{dm ? `DM Call / ${dm.otherUsername || 'Unknown'}` : `Group Call / ${group?.groupName || 'Group Chat'}`}</div>
    </div>
  );
}
