import { layerVolumes } from './listenVolume';

// Remote audio: three hidden audio elements per remote track so a listen
// volume up to 300 % can be played (each element stops at 1), routed to the
// chosen output device, retried on the next user gesture when the browser
// refused to start them.

type SinkElement = HTMLMediaElement & { setSinkId?: (id: string) => Promise<void> };

/** Points the element at `deviceId` (null: "default"); an unusable device falls back to "default". */
export async function routeToOutput(element: HTMLMediaElement, deviceId: string | null): Promise<void> {
  const el = element as SinkElement;
  if (typeof el.setSinkId !== 'function') return;
  const id = deviceId || 'default';
  try {
    await el.setSinkId(id);
  } catch {
    if (id === 'default') return;
    try {
      await el.setSinkId('default');
    } catch {
      // left on whatever it plays to
    }
  }
}

export interface PlaybackOptions {
  participantId: string;
  stream: MediaStream;
  volumePct: number;
  muted: boolean;
  outputDeviceId: string | null;
}

export type PlaybackUpdate = Partial<Pick<PlaybackOptions, 'stream' | 'volumePct' | 'muted' | 'outputDeviceId'>>;

export class RemoteAudioPlayback {
  readonly elements: HTMLAudioElement[];
  private options: PlaybackOptions;
  private readonly retry = () => this.tryPlay();

  constructor(options: PlaybackOptions) {
    this.options = { ...options };
    this.elements = [0, 1, 2].map((layer) => {
      const el = document.createElement('audio');
      el.hidden = true;
      el.autoplay = true;
      el.preload = 'auto';
      el.dataset.vantoriaManagedAudio = 'remote-participant';
      el.dataset.participantId = options.participantId;
      el.dataset.volumeLayer = String(layer);
      el.srcObject = options.stream;
      document.body.appendChild(el);
      return el;
    });
    window.addEventListener('pointerdown', this.retry, true);
    window.addEventListener('keydown', this.retry, true);
    this.apply();
  }

  update(change: PlaybackUpdate): void {
    this.options = { ...this.options, ...change };
    this.apply();
  }

  tryPlay(): void {
    for (const el of this.elements) {
      if (el.isConnected) el.play()?.catch(() => {});
    }
  }

  destroy(): void {
    window.removeEventListener('pointerdown', this.retry, true);
    window.removeEventListener('keydown', this.retry, true);
    for (const el of this.elements) {
      el.pause();
      el.srcObject = null;
      el.remove();
    }
  }

  private apply(): void {
    const { stream, volumePct, muted, outputDeviceId } = this.options;
    const volumes = layerVolumes(volumePct);
    const routed = this.elements.map((el, k) => {
      if (el.srcObject !== stream) el.srcObject = stream;
      el.volume = volumes[k];
      el.muted = muted || volumes[k] === 0;
      return routeToOutput(el, outputDeviceId);
    });
    void Promise.all(routed).then(() => this.tryPlay());
  }
}
