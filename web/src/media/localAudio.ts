import type { MicrophonePipeline, ProcessingSettings } from '../audio/pipeline';
import type { MediaCoreStore, MediaSession } from './session';

// The local microphone: its capture, the processing graph over it (noise
// gate, denoiser), the device switch, the transmit gate on its tracks and the
// swap of the published track after the graph or device changed. Voice and
// calls each hold one (their mute, deafen and push-to-talk switches are in
// switches.ts); this module is the one place that opens, rebuilds and closes a
// microphone.

/** The graph and capture code, loaded with the first capture (it carries the worklets and the RNNoise asset). */
export const loadMicrophonePipeline = () => import('../audio/pipeline');

/** The transmit rule: never muted or deafened; in push-to-talk mode only while the key is held. */
export function transmits(s: { muted: boolean; deafened: boolean; pushToTalkPressed: boolean }, inputMode: string): boolean {
  if (s.muted || s.deafened) return false;
  return inputMode !== 'push_to_talk' || s.pushToTalkPressed;
}

/** The microphone after a (re)build: the stream to show and the track to publish (the graph's, else the raw one). */
export interface BuiltMicrophone {
  stream: MediaStream;
  track: MediaStreamTrack | null;
}

export class LocalMicrophone {
  private pipeline: MicrophonePipeline | null = null;
  private capture: MediaStream | null = null;

  /** True while a capture is held. */
  holds(): boolean {
    return this.capture !== null;
  }

  /** The raw capture's audio tracks (the transmit gate switches them with the processed ones). */
  rawAudioTracks(): MediaStreamTrack[] {
    return this.capture?.getAudioTracks() ?? [];
  }

  /** Stops the graph and the capture. */
  release(): void {
    this.pipeline?.destroy();
    this.pipeline = null;
    for (const t of this.capture?.getTracks() ?? []) t.stop();
    this.capture = null;
  }

  /** Holds `raw` (releasing what was held) and builds the graph over it; a failing build throws with the capture held. */
  async open(raw: MediaStream, settings: ProcessingSettings): Promise<BuiltMicrophone> {
    this.release();
    this.capture = raw;
    const { rebuildMicrophonePipeline } = await loadMicrophonePipeline();
    const built = await rebuildMicrophonePipeline(null, raw, settings);
    this.pipeline = built.pipeline;
    return this.built(built.processedTrack);
  }

  /** Holds `raw` with a graph built beforehand (null: the raw track is used), releasing what was held. */
  adopt(raw: MediaStream, graph: MicrophonePipeline | null): MediaStream {
    this.release();
    this.pipeline = graph;
    this.capture = raw;
    return graph ? graph.processedStream : raw;
  }

  /** Rebuilds the graph over the held capture (a processor switched); null without a capture. */
  async rebuild(settings: ProcessingSettings): Promise<BuiltMicrophone | null> {
    const capture = this.capture;
    if (!capture) return null;
    const { rebuildMicrophonePipeline } = await loadMicrophonePipeline();
    const built = await rebuildMicrophonePipeline(this.pipeline, capture, settings);
    this.pipeline = built.pipeline;
    return this.built(built.processedTrack);
  }

  /** Takes another device's capture: the graph is built over it, then the old capture stops. */
  async switchCapture(captured: MediaStream, settings: ProcessingSettings): Promise<BuiltMicrophone> {
    const old = this.capture;
    const { rebuildMicrophonePipeline } = await loadMicrophonePipeline();
    const built = await rebuildMicrophonePipeline(this.pipeline, captured, settings);
    this.pipeline = built.pipeline;
    this.capture = captured;
    for (const t of old?.getTracks() ?? []) t.stop();
    return this.built(built.processedTrack);
  }

  /** Threshold changes go straight to the running gate. */
  updateNoiseGateThreshold(db: number): void {
    this.pipeline?.updateNoiseGateThreshold(db);
  }

  /** Resumes the graph (the page came back into view or the window gained focus). */
  resume(): void {
    this.pipeline?.resume();
  }

  private built(track: MediaStreamTrack | null): BuiltMicrophone {
    return { stream: this.pipeline ? this.pipeline.processedStream : this.capture!, track };
  }
}

/** Puts `track` in place of the published microphone of the media session, when `accept` takes the active session. */
export async function swapPublishedMicrophone(
  media: { getState: () => MediaCoreStore; setState: (patch: Partial<MediaCoreStore>) => void } | null | undefined,
  track: MediaStreamTrack,
  accept: (session: MediaSession) => boolean,
): Promise<void> {
  const session = media?.getState().activeSession;
  if (!media || !session || !accept(session)) return;
  const published = session.localMicrophonePublication?.track as unknown as { replaceTrack?: (t: MediaStreamTrack) => Promise<unknown> } | undefined;
  await published?.replaceTrack?.(track);
  media.setState({ activeSession: { ...session, localMicrophoneTrack: track } });
}
