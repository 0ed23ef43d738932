// Plays a steady stream of short frames into an audio context by placing each
// one on the context's timeline as it arrives (a buffer source started at its
// sample), so nothing crosses to the audio thread but the graph's own changes.
// A frame that comes too late to follow the one before starts anew a little
// ahead (a short gap); a backlog beyond `maxLead` is dropped; and what every
// frame of a whole `window` found waiting beyond `lead` is cut from the start
// of the next frame, so the delay comes back down after a stall.

export interface ScheduleTimes {
  /** Samples ahead of the context's clock a stream starts (again). */
  lead: number;
  /** A frame starting sooner than this ahead of the clock starts the stream anew. */
  minLead: number;
  /** A frame that would start further ahead than this is dropped. */
  maxLead: number;
  /** Samples placed between two looks at what stayed queued. */
  window: number;
}

/** Where a frame starts on the context's clock, and how many of its first samples are left out. */
export interface Placement {
  at: number;
  skip: number;
}

/** Cuts under this many samples are not worth a seam. */
const LEAST_CUT = 48;

export class FrameSchedule {
  private next: number | null = null;
  private placed = 0;
  private leastAhead = Infinity;
  dropped = 0;
  restarts = 0;

  constructor(private readonly times: ScheduleTimes) {}

  /** Where a frame of `length` samples arriving at `now` (the context's clock, in samples) starts; null: drop it. */
  place(now: number, length: number): Placement | null {
    const { lead, minLead, maxLead, window } = this.times;
    if (this.next === null || this.next < now + minLead) {
      if (this.next !== null) this.restarts++;
      this.next = now + lead;
      this.placed = 0;
      this.leastAhead = Infinity;
    }
    const ahead = this.next - now;
    if (ahead > maxLead) {
      this.dropped += length;
      return null;
    }
    this.leastAhead = Math.min(this.leastAhead, ahead);
    let skip = 0;
    if (this.placed >= window) {
      const excess = this.leastAhead - lead;
      this.placed = 0;
      this.leastAhead = Infinity;
      if (excess >= LEAST_CUT) skip = Math.min(excess, length);
      this.dropped += skip;
    }
    const at = this.next;
    this.next += length - skip;
    this.placed += length;
    return { at, skip };
  }
}

/** Plays 16-bit mono frames into `context` through one node the page reads (`output`). */
export class ScheduledPlayer {
  readonly output: GainNode;
  private readonly schedule: FrameSchedule;
  /** Started sources by the sample they end at, oldest first: each is let go once it has played. */
  private readonly started: { source: AudioBufferSourceNode; end: number }[] = [];

  constructor(
    private readonly context: BaseAudioContext,
    private readonly rate: number,
    /** The schedule's times, in seconds. */
    times: Record<keyof ScheduleTimes, number>,
  ) {
    this.output = context.createGain();
    const samples = (seconds: number) => Math.round(seconds * context.sampleRate);
    this.schedule = new FrameSchedule({
      lead: samples(times.lead),
      minLead: samples(times.minLead),
      maxLead: samples(times.maxLead),
      window: samples(times.window),
    });
  }

  push(frame: Int16Array): void {
    const { context } = this;
    if (context.state !== 'running' || frame.length === 0) return;
    const rate = context.sampleRate;
    const now = Math.round(context.currentTime * rate);
    // a source that has played stays an input of the output until it is let go (or collected), and the audio
    // thread reads every input each quantum
    while (this.started.length && this.started[0].end <= now) this.started.shift()!.source.disconnect();
    // lengths on the context's clock (frames are resampled by their source when the rates differ)
    const length = Math.round((frame.length * rate) / this.rate);
    const place = this.schedule.place(now, length);
    if (!place || place.skip >= length) return;
    const buffer = context.createBuffer(1, frame.length, this.rate);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < frame.length; i++) data[i] = frame[i] / 32768;
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(this.output);
    source.start(place.at / rate, place.skip / rate);
    this.started.push({ source, end: place.at + length - place.skip });
  }

  stop(): void {
    for (const { source } of this.started.splice(0)) source.disconnect();
    this.output.disconnect();
  }
}
