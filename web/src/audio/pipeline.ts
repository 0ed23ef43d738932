import { clampNoiseGateThreshold } from '../settings/schema';
import { lendWorklet, registerTrackNode, retainPageAudio, trackInput, type LentWorklet, type TrackInput } from './pageContext';
import { loadRnnoiseWasm, NOISE_GATE_WORKLET_URL, RNNOISE_WORKLET_URL } from './noiseSuppression';

// The microphone graph (noise gate, then the RNNoise denoiser, each an audio
// worklet) at 48 kHz, and microphone capture with its fallback to the system
// default when the chosen device is gone.

export interface ProcessingSettings {
  noiseGateEnabled: boolean;
  noiseGateThreshold: number;
  rnnoiseEnabled: boolean;
}

export interface MicrophonePipeline {
  processedStream: MediaStream;
  updateNoiseGateThreshold: (db: number) => void;
  resume: () => void;
  destroy: () => void;
}

/** The stream's microphone as a node of `context` (read from its graph when the track was made there). */
function streamInput(context: AudioContext, stream: MediaStream): TrackInput {
  const track = stream.getAudioTracks()[0];
  if (track) return trackInput(context, track);
  const source = context.createMediaStreamSource(stream);
  return { node: source, disconnect: () => source.disconnect() };
}

/** Builds the graph over `stream` in the page's audio context; null when both processors are off (the raw track is used). */
export async function buildMicrophonePipeline(stream: MediaStream, settings: ProcessingSettings): Promise<MicrophonePipeline | null> {
  if (!settings.noiseGateEnabled && !settings.rnnoiseEnabled) return null;
  const audio = retainPageAudio();
  const { context } = audio;
  const resume = () => {
    if (context.state === 'suspended') context.resume().catch(() => {});
  };
  const input = streamInput(context, stream);
  const source = input.node;
  const workers: LentWorklet[] = [];
  const teardown = () => {
    input.disconnect();
    for (const worker of workers) worker.release();
    audio.release();
  };
  try {
    resume();
    let last: AudioNode = source;
    let gate: AudioWorkletNode | null = null;
    if (settings.noiseGateEnabled) {
      await audio.load(NOISE_GATE_WORKLET_URL);
      const lent = lendWorklet(context, 'noise-gate-processor', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
      workers.push(lent);
      gate = lent.node;
      gate.port.postMessage({ thresholdDb: clampNoiseGateThreshold(settings.noiseGateThreshold) });
      last.connect(gate);
      last = gate;
    }
    if (settings.rnnoiseEnabled) {
      // without the module's bytes the denoiser passes audio through
      const wasmBinary = await loadRnnoiseWasm();
      await audio.load(RNNOISE_WORKLET_URL);
      const lent = lendWorklet(context, 'rnnoise-processor', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        processorOptions: wasmBinary ? { wasmBinary } : {},
      });
      workers.push(lent);
      const denoiser = lent.node;
      last.connect(denoiser);
      last = denoiser;
    }
    const destination = context.createMediaStreamDestination();
    last.connect(destination);
    const track = destination.stream.getAudioTracks()[0];
    if (track) registerTrackNode(track, last);
    return {
      processedStream: destination.stream,
      updateNoiseGateThreshold: (db) => gate?.port.postMessage({ thresholdDb: clampNoiseGateThreshold(db) }),
      resume,
      destroy: () => {
        for (const t of destination.stream.getTracks()) t.stop();
        destination.disconnect();
        teardown();
      },
    };
  } catch (error) {
    teardown();
    throw error;
  }
}

/** Destroys `previous` and builds anew over `stream`; the track to publish is the graph's, else the raw one. */
export async function rebuildMicrophonePipeline(
  previous: MicrophonePipeline | null,
  stream: MediaStream,
  settings: ProcessingSettings,
): Promise<{ pipeline: MicrophonePipeline | null; processedTrack: MediaStreamTrack | null }> {
  previous?.destroy();
  const pipeline = await buildMicrophonePipeline(stream, settings);
  const processedTrack = (pipeline ? pipeline.processedStream : stream).getAudioTracks()[0] ?? null;
  return { pipeline, processedTrack };
}

const GONE_DEVICE = new Set(['NotFoundError', 'OverconstrainedError', 'ConstraintNotSatisfiedError']);

/**
 * Captures the microphone, the chosen device when one is set; when that device
 * is gone, warns with `label` ("[Voice]", "[Call]") and takes the default one.
 */
export async function captureMicrophone(deviceId: string | null, label = '[Voice]', video = false): Promise<MediaStream> {
  const audio: MediaTrackConstraints | boolean = deviceId ? { deviceId: { exact: deviceId } } : true;
  try {
    return await navigator.mediaDevices.getUserMedia({ audio, video });
  } catch (error) {
    const name = error instanceof Error || (typeof error === 'object' && error !== null) ? (error as { name?: unknown }).name : null;
    if (!deviceId || typeof name !== 'string' || !GONE_DEVICE.has(name)) throw error;
    console.warn(`${label} Selected input device unavailable, falling back to default microphone`);
    return navigator.mediaDevices.getUserMedia({ audio: true, video });
  }
}
