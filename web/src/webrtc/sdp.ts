// What the layer reads of a session description itself: per media section, its
// mid and the stream and track ids of its `a=msid` line.

export interface SectionStreams {
  mid: string;
  kind: string;
  /** The section's direction attribute, as its sender wrote it. */
  direction: RTCRtpTransceiverDirection;
  streamIds: string[];
  trackId: string | null;
}

const DIRECTIONS = new Set(['sendrecv', 'sendonly', 'recvonly', 'inactive']);

export function streamsByMid(sdp: string): Map<string, SectionStreams> {
  const sections = new Map<string, SectionStreams>();
  let current: SectionStreams | null = null;
  const finish = () => {
    if (current && current.mid) sections.set(current.mid, current);
  };
  for (const raw of sdp.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith('m=')) {
      finish();
      current = { mid: '', kind: line.slice(2).split(' ')[0], direction: 'sendrecv', streamIds: [], trackId: null };
    } else if (current && line.startsWith('a=mid:')) {
      current.mid = line.slice(6).trim();
    } else if (current && DIRECTIONS.has(line.slice(2)) && line.startsWith('a=')) {
      current.direction = line.slice(2) as RTCRtpTransceiverDirection;
    } else if (current && line.startsWith('a=msid:')) {
      const [streamId, trackId] = line.slice(7).trim().split(/\s+/);
      if (streamId && streamId !== '-' && !current.streamIds.includes(streamId)) current.streamIds.push(streamId);
      if (trackId) current.trackId = trackId;
    }
  }
  finish();
  return sections;
}
