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
