// The microphone inside the program. The engine brings a capture into an audio
// context through a stream source that keeps every sample it is given and
// plays them at the context's pace: whatever the capture gives beyond that pace
// stays as delay, a millisecond more every second. So the media service records
// the microphone and sends its sound here 20 ms at a time, and the layer plays
// it into the page's audio context by placing each frame on the context's
// timeline as it comes (dropping what stays queued). The page gets a real track
// of that context; readers in the context (the microphone graph, the layer's
// tap) read the player's node itself.
import { registerTrackNode, retainPageAudio } from '../audio/pageContext';
import { FRAME_MICROPHONE, MediaLink, type EndpointSource } from './link';
import { ScheduledPlayer } from './frameSchedule';

const RATE = 48_000;
/** How often a line lost with the service is opened again, and how many times in a row, before the track ends. */
const REOPEN_MS = 300;
const REOPEN_TRIES = 15;

/** The device a request's audio constraint names: null for any (the default), undefined for none it can read. */
export function requestedDevice(audio: boolean | MediaTrackConstraints): string | null | undefined {
  if (audio === true) return null;
  if (typeof audio !== 'object') return undefined;
  const id = audio.deviceId;
  if (id === undefined || id === null) return null;
  if (typeof id === 'string') return id || null;
  if (Array.isArray(id)) return id.length === 1 && typeof id[0] === 'string' ? id[0] : undefined;
  const wanted = (id as ConstrainDOMStringParameters).exact ?? (id as ConstrainDOMStringParameters).ideal;
  if (wanted === undefined) return null;
  if (typeof wanted === 'string') return wanted || null;
  return wanted.length === 1 ? wanted[0] : undefined;
}

interface Opened {
  link: MediaLink;
  label: string | null;
}

interface Recording {
  /** Frames of the microphone, as they come. */
  onFrame(samples: Int16Array): void;
  /** The line to the service went down without the recording ending. */
  onLost(): void;
  /** The service ended the recording (the device went away). */
  onEnded(reason: string): void;
}

function micEndpoints(endpoints: EndpointSource): EndpointSource {
  return (fresh) => endpoints(fresh).then((found) => ({ ...found, url: found.url.replace(/\/pc$/, '/mic') }));
}

/** Opens a recording of `device` (a name from the system's list; null: the default) in the media service. */
async function openRecording(endpoints: EndpointSource, device: string | null, to: Recording): Promise<Opened> {
  let opened = false;
  let settle: ((error: Error) => void) | null = null;
  const link = new MediaLink(micEndpoints(endpoints), {
    onEvent(event) {
      if (event.ev === 'ended') to.onEnded(typeof event.error === 'string' ? event.error : 'The microphone stopped.');
    },
    onFrame(kind, _id, payload) {
      if (kind !== FRAME_MICROPHONE || payload.byteLength < 2) return;
      const copy = new Int16Array(payload.byteLength >> 1);
      new Uint8Array(copy.buffer).set(payload.subarray(0, copy.length * 2));
      to.onFrame(copy);
    },
    onLost(reason) {
      if (opened) to.onLost();
      else settle?.(new Error(reason));
    },
  });
  const lost = new Promise<never>((_, reject) => {
    settle = reject;
  });
  try {
    const reply = await Promise.race([link.call('openMicrophone', { device }), lost]);
    opened = true;
    return { link, label: typeof reply.label === 'string' ? reply.label : device };
  } catch (error) {
    link.close();
    throw error;
  }
}

async function recordNatively(
  endpoints: EndpointSource,
  device: string | null,
  deviceIdOf: (label: string | null) => Promise<string>,
): Promise<MediaStream> {
  const audio = retainPageAudio();
  let player: ScheduledPlayer | null = null;
  let link: MediaLink | null = null;
  let stopped = false;
  const feed = (samples: Int16Array) => {
    player?.push(samples);
  };
  let end: (reason: string) => void = () => {};
  let reopen: (tries: number) => void = () => {};
  const recording: Recording = {
    onFrame: feed,
    onLost: () => reopen(0),
    onEnded: (reason) => end(reason),
  };
  reopen = (tries) => {
    link = null;
    if (stopped) return;
    if (tries >= REOPEN_TRIES) {
      end('The microphone could not be recorded again.');
      return;
    }
    setTimeout(() => {
      if (stopped) return;
      openRecording(endpoints, device, recording).then(
        (again) => {
          if (stopped) again.link.close();
          else link = again.link;
        },
        () => reopen(tries + 1),
      );
    }, REOPEN_MS);
  };

  try {
    const first = await openRecording(endpoints, device, recording);
    link = first.link;
    const { context } = audio;
    // a short lead: the microphone's sound comes steadily, 20 ms at a time, on the page's thread
    player = new ScheduledPlayer(context, RATE, { lead: 0.015, minLead: 0.003, maxLead: 0.06, window: 1 });
    const destination = context.createMediaStreamDestination();
    destination.channelCount = 1;
    player.output.connect(destination);
    const track = destination.stream.getAudioTracks()[0];
    registerTrackNode(track, player.output);
    const label = first.label ?? 'Microphone';
    const deviceId = await deviceIdOf(first.label);
    const stopTrack = track.stop;
    const release = () => {
      if (stopped) return;
      stopped = true;
      link?.close();
      link = null;
      player?.stop();
      player = null;
      destination.disconnect();
      audio.release();
    };
    end = (reason) => {
      if (stopped) return;
      console.warn('[media] the microphone ended:', reason);
      release();
      stopTrack.call(track);
      track.dispatchEvent(new Event('ended'));
    };
    Object.defineProperties(track, {
      label: { value: label, configurable: true },
      stop: {
        configurable: true,
        writable: true,
        value(this: MediaStreamTrack) {
          release();
          stopTrack.call(this);
        },
      },
      getSettings: {
        configurable: true,
        writable: true,
        value: (): MediaTrackSettings => ({
          deviceId,
          groupId: '',
          channelCount: 1,
          sampleRate: RATE,
          sampleSize: 16,
          echoCancellation: false,
          autoGainControl: false,
          noiseSuppression: false,
        }),
      },
    });
    return destination.stream;
  } catch (error) {
    stopped = true;
    (link as MediaLink | null)?.close();
    audio.release();
    throw error;
  }
}

/**
 * Puts the service's recording in place of the engine's for requests of sound
 * alone (a request with video stays the engine's, as does any request while
 * `allowed` says no or the service cannot record: the engine then answers it).
 * The interface's own method is replaced: the engine may make the page's
 * `navigator.mediaDevices` object anew, losing anything set on it.
 */
export function installMicrophone(
  devices: MediaDevices,
  endpoints: EndpointSource,
  allowed: () => Promise<boolean>,
): void {
  const proto = Object.getPrototypeOf(devices) as MediaDevices;
  const getUserMedia = proto.getUserMedia;
  const enumerateDevices = proto.enumerateDevices;
  const inputs = async (on: MediaDevices) => (await enumerateDevices.call(on)).filter((d) => d.kind === 'audioinput');
  Object.defineProperty(proto, 'getUserMedia', {
    configurable: true,
    writable: true,
    async value(this: MediaDevices, constraints?: MediaStreamConstraints): Promise<MediaStream> {
      const audio = constraints?.audio;
      const wanted = audio && !constraints?.video ? requestedDevice(audio) : undefined;
      if (wanted === undefined || !(await allowed().catch(() => false))) return getUserMedia.call(this, constraints);
      let device: string | null = null;
      if (wanted !== null) {
        const list = await inputs(this);
        const known = list.find((d) => d.deviceId === wanted);
        // a device the system's list does not name (or names like another): the engine answers the request
        if (!known?.label || list.some((d) => d !== known && d.label === known.label)) return getUserMedia.call(this, constraints);
        device = known.label;
      }
      const deviceIdOf = async (label: string | null) => {
        const found = label ? (await inputs(this)).find((d) => d.label === label) : undefined;
        return found?.deviceId ?? 'default';
      };
      try {
        return await recordNatively(endpoints, device, deviceIdOf);
      } catch (error) {
        console.warn('[media] the engine records the microphone:', error);
        return getUserMedia.call(this, constraints);
      }
    },
  });
}
