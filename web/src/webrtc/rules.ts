// The state rules of a peer connection that the layer keeps itself.

type Side = 'local' | 'remote';

/** The signaling state after applying a description, or null when the step is not allowed. */
export function nextSignalingState(state: RTCSignalingState, side: Side, type: RTCSdpType): RTCSignalingState | null {
  if (state === 'closed') return null;
  if (type === 'rollback') {
    const rollsBack = side === 'local' ? state === 'have-local-offer' : state === 'have-remote-offer';
    return rollsBack || state === 'stable' ? 'stable' : null;
  }
  if (side === 'local') {
    if (type === 'offer') return state === 'stable' || state === 'have-local-offer' ? 'have-local-offer' : null;
    if (type === 'answer') return state === 'have-remote-offer' || state === 'have-local-pranswer' ? 'stable' : null;
    return state === 'have-remote-offer' || state === 'have-local-pranswer' ? 'have-local-pranswer' : null;
  }
  if (type === 'offer') return state === 'stable' || state === 'have-remote-offer' ? 'have-remote-offer' : null;
  if (type === 'answer') return state === 'have-local-offer' || state === 'have-remote-pranswer' ? 'stable' : null;
  return state === 'have-local-offer' || state === 'have-remote-pranswer' ? 'have-remote-pranswer' : null;
}

/**
 * Whether a section carries media to us: the remote side sends on it (its
 * direction, as it wrote it) and our transceiver takes it.
 */
export function receivesFromRemote(remote: RTCRtpTransceiverDirection, local: RTCRtpTransceiverDirection): boolean {
  const remoteSends = remote === 'sendrecv' || remote === 'sendonly';
  const weReceive = local === 'sendrecv' || local === 'recvonly';
  return remoteSends && weReceive;
}

/**
 * Frames of a source that comes faster than the sender's rate are thinned to
 * that rate on average: a frame is due once its slot is near (a quarter of an
 * interval early is allowed, for the source's jitter), and each frame taken
 * moves the slot one interval on, never further behind the frame than that
 * allowance. A slower source keeps every frame. `fps` none or 0: every frame.
 */
export class FramePacer {
  private nextSlot = -Infinity;

  due(now: number, fps: number | undefined): boolean {
    if (!fps || fps <= 0) return true;
    const interval = 1000 / fps;
    return now >= this.nextSlot - interval / 4;
  }

  take(now: number, fps: number | undefined): void {
    if (!fps || fps <= 0) return;
    const interval = 1000 / fps;
    this.nextSlot = Math.max(this.nextSlot, now - interval / 4) + interval;
  }
}

/**
 * Which looks at a playing element bring a frame not yet taken. `count` is
 * the element's count of frames so far (its playback quality); where the
 * engine gives none, every look is a new frame (the frame callback calls only
 * for one). Answers how many frames came since the last look that brought
 * any: 0 when none did.
 */
export class FreshFrames {
  private seen: number | null = null;

  take(count: number | undefined): number {
    if (count === undefined) return 1;
    // the element started over (a new stream)
    if (this.seen !== null && count < this.seen) this.seen = null;
    const fresh = this.seen === null ? 1 : count - this.seen;
    if (fresh <= 0) return 0;
    this.seen = count;
    return fresh;
  }
}
