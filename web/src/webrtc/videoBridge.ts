// The video side of the peer-connection layer. A local track plays in a hidden
// element; each new frame is taken from it, encoded with WebCodecs at the
// sender's parameters and handed to the media service still encoded. Received
// frames arrive encoded, are decoded here and drawn on a canvas whose stream
// track is the receiver's track. Nothing decoded crosses to the service.
import { FramePacer, FreshFrames } from './rules';

export const CODEC_VP8 = 1;
export const CODEC_H264 = 2;
export type VideoCodecName = 'VP8' | 'H264';

export interface EncodedVideo {
  key: boolean;
  codec: number;
  /** Capture time in microseconds. */
  timestampUs: number;
  data: Uint8Array;
}

const HEADER_BYTES = 12;

/** Flags (bit 0: key frame), codec, two zero bytes, the time in µs (64-bit big-endian), the frame. */
export function writeVideoFrame(frame: EncodedVideo): Uint8Array {
  const out = new Uint8Array(HEADER_BYTES + frame.data.byteLength);
  const view = new DataView(out.buffer);
  view.setUint8(0, frame.key ? 1 : 0);
  view.setUint8(1, frame.codec);
  view.setBigUint64(4, BigInt(Math.max(0, Math.round(frame.timestampUs))));
  out.set(frame.data, HEADER_BYTES);
  return out;
}

/** The frame, or null when the header is short or holds what no frame has. */
export function readVideoFrame(payload: Uint8Array): EncodedVideo | null {
  if (payload.byteLength <= HEADER_BYTES) return null;
  const view = new DataView(payload.buffer, payload.byteOffset, HEADER_BYTES);
  const flags = view.getUint8(0);
  const codec = view.getUint8(1);
  if ((flags & ~1) !== 0 || view.getUint16(2) !== 0 || (codec !== CODEC_VP8 && codec !== CODEC_H264)) return null;
  return {
    key: (flags & 1) === 1,
    codec,
    timestampUs: Number(view.getBigUint64(4)),
    data: payload.subarray(HEADER_BYTES),
  };
}

export const codecNumber = (name: VideoCodecName): number => (name === 'H264' ? CODEC_H264 : CODEC_VP8);

/** What the client set on the sender, for its top active encoding. */
export interface VideoSendSettings {
  codec: VideoCodecName;
  active: boolean;
  maxBitrate?: number;
  maxFramerate?: number;
  scaleResolutionDownBy?: number;
}

/** The encoding the client's top active layer asks for: the one with the largest bitrate, else the first. */
export function topEncoding(encodings: readonly RTCRtpEncodingParameters[]): RTCRtpEncodingParameters | null {
  let best: RTCRtpEncodingParameters | null = null;
  for (const e of encodings) {
    if (e.active === false) continue;
    if (!best || (e.scaleResolutionDownBy ?? 1) < (best.scaleResolutionDownBy ?? 1)) best = e;
  }
  return best;
}

/** The size to encode: the source scaled down, even, at least 2 × 2. */
export function encodedSize(width: number, height: number, scale = 1): { width: number; height: number } {
  const s = Number.isFinite(scale) && scale >= 1 ? scale : 1;
  const even = (n: number) => Math.max(2, Math.round(n / s / 2) * 2);
  return { width: even(width), height: even(height) };
}

/** A bitrate for a size and rate when the client sets none (about what engines start at). */
export function defaultBitrate(width: number, height: number, fps: number): number {
  return Math.round(Math.min(8_000_000, Math.max(150_000, width * height * Math.max(fps, 5) * 0.08)));
}

function encoderCodec(codec: VideoCodecName, width: number, height: number): string {
  if (codec === 'VP8') return 'vp8';
  // Constrained baseline; level 3.1 up to 720p, 4.0 up to 1080p, 5.1 above.
  const pixels = width * height;
  return pixels <= 1280 * 720 ? 'avc1.42e01f' : pixels <= 1920 * 1088 ? 'avc1.42e028' : 'avc1.42e033';
}

const START_CODE = [0, 0, 0, 1];

function hasStartCode(data: Uint8Array): boolean {
  return data.length >= 4 && data[0] === 0 && data[1] === 0 && (data[2] === 1 || (data[2] === 0 && data[3] === 1));
}

/** The parameter sets (SPS, then PPS) and the NAL length size of an `avcC` record, or null when it is not one. */
export function readAvcConfig(record: Uint8Array): { lengthSize: number; parameterSets: Uint8Array[] } | null {
  if (record.length < 7 || record[0] !== 1) return null;
  const lengthSize = (record[4] & 3) + 1;
  const sets: Uint8Array[] = [];
  let at = 5;
  for (const countMask of [0x1f, 0xff]) {
    if (at >= record.length) return null;
    const count = record[at] & countMask;
    at += 1;
    for (let i = 0; i < count; i++) {
      if (at + 2 > record.length) return null;
      const size = (record[at] << 8) | record[at + 1];
      at += 2;
      if (at + size > record.length) return null;
      sets.push(record.subarray(at, at + size));
      at += size;
    }
  }
  return { lengthSize, parameterSets: sets };
}

/**
 * An H.264 access unit in the byte-stream form the payloader reads: as it is when it has start codes already;
 * otherwise its length-prefixed NAL units get start codes, and a key frame is led by the parameter sets of the
 * encoder's `avcC` record (engines hand those out of band). Null when the lengths run past the data.
 */
export function toAnnexB(data: Uint8Array, config: { lengthSize: number; parameterSets: Uint8Array[] } | null, key: boolean): Uint8Array | null {
  if (hasStartCode(data)) return data;
  const lengthSize = config?.lengthSize ?? 4;
  const units: Uint8Array[] = key && config ? [...config.parameterSets] : [];
  let at = 0;
  while (at < data.length) {
    if (at + lengthSize > data.length) return null;
    let size = 0;
    for (let i = 0; i < lengthSize; i++) size = size * 256 + data[at + i];
    at += lengthSize;
    if (size === 0 || at + size > data.length) return null;
    units.push(data.subarray(at, at + size));
    at += size;
  }
  const out = new Uint8Array(units.reduce((n, u) => n + 4 + u.length, 0));
  let to = 0;
  for (const unit of units) {
    out.set(START_CODE, to);
    out.set(unit, to + 4);
    to += 4 + unit.length;
  }
  return out;
}

/** A frame rate measured over the last second of events. */
class RateMeter {
  private times: number[] = [];
  mark(now: number): void {
    this.times.push(now);
    while (this.times.length > 0 && now - this.times[0] > 1000) this.times.shift();
  }
  rate(now: number): number {
    while (this.times.length > 0 && now - this.times[0] > 1000) this.times.shift();
    return this.times.length;
  }
}

export interface VideoSendStats {
  frameWidth: number;
  frameHeight: number;
  framesPerSecond: number;
  framesEncoded: number;
  framesSent: number;
  keyFramesEncoded: number;
  hugeFramesSent: number;
  totalEncodeTime: number;
  targetBitrate: number;
  qualityLimitationReason: 'none' | 'cpu' | 'bandwidth' | 'other';
  encoderImplementation: string;
  powerEfficientEncoder: boolean;
  source: { width: number; height: number; frames: number; framesPerSecond: number };
}

/**
 * How often the element's frame count is looked at between frame callbacks. The engine calls those with the page's
 * drawing, and a busy compositor (a 1080p share on the stage, drawn in software) spaced them to 18-21 a second
 * while the capture gave 24: the frames in between were never sent.
 */
const FRAME_LOOK_MS = 10;
const COUNT_STILL_MS = 1_000;

type FrameCallbackVideo = HTMLVideoElement & {
  requestVideoFrameCallback?: (callback: (now: number) => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

/**
 * The rate frames are sent at: the sender's, and no more than the track was
 * asked for (a capture may deliver more than its frame-rate constraint, as the
 * engine's screen capture does). Undefined: every frame the source gives.
 */
export function sendRate(maxFramerate: number | undefined, track: Pick<MediaStreamTrack, 'getConstraints'>): number | undefined {
  const asked = track.getConstraints?.().frameRate;
  const limit = typeof asked === 'number' ? asked : asked ? (asked.max ?? asked.exact ?? asked.ideal) : undefined;
  const rates = [maxFramerate, limit].filter((r): r is number => typeof r === 'number' && Number.isFinite(r) && r > 0);
  return rates.length ? Math.min(...rates) : undefined;
}

/** A local video track encoded for one sender. */
export class VideoTrackEncoder {
  private readonly video: FrameCallbackVideo;
  private encoder: VideoEncoder | null = null;
  private configured = '';
  private settings: VideoSendSettings;
  private keyWanted = true;
  private readonly pacer = new FramePacer();
  private readonly fresh = new FreshFrames();
  /** Whether the element counts its frames (see FRAME_LOOK_MS), and when the count last moved. */
  private counts = false;
  private countMovedAt = 0;
  private stopped = false;
  private frameHandle = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private scaler: HTMLCanvasElement | null = null;
  private readonly encodeStarted = new Map<number, number>();
  private readonly sourceRate = new RateMeter();
  private readonly encodedRate = new RateMeter();
  private size = { width: 0, height: 0 };
  private sourceFrames = 0;
  private framesEncoded = 0;
  private keyFrames = 0;
  private hugeFrames = 0;
  private encodeSeconds = 0;
  private bitrate = 0;
  private limitation: VideoSendStats['qualityLimitationReason'] = 'none';
  private avcConfig: ReturnType<typeof readAvcConfig> = null;

  constructor(
    readonly track: MediaStreamTrack,
    settings: VideoSendSettings,
    private readonly onFrame: (frame: EncodedVideo) => void,
  ) {
    this.settings = { ...settings };
    const video = document.createElement('video') as FrameCallbackVideo;
    video.muted = true;
    video.playsInline = true;
    video.autoplay = true;
    // Kept in the document, but not drawn: the engine still hands over every frame, and an element on screen, even
    // a tiny see-through one, had its 1080p pictures uploaded and composited for nothing (half a core at 10 fps).
    video.setAttribute('aria-hidden', 'true');
    video.style.cssText = 'display:none;';
    video.srcObject = new MediaStream([track]);
    document.body.appendChild(video);
    this.video = video;
    void video.play().catch(() => {});
    if (typeof video.requestVideoFrameCallback === 'function') {
      const next = () => {
        if (this.stopped) return;
        // timed as the timer's looks are, so that frames taken by either keep their order
        this.frameHandle = video.requestVideoFrameCallback!(() => {
          this.onSourceFrame(performance.now(), true);
          next();
        });
      };
      next();
    }
    // Between callbacks, a frame they have not brought is taken when the element counts its frames; without
    // callbacks, a look 30 times a second takes whatever the element shows.
    this.counts = typeof video.getVideoPlaybackQuality === 'function';
    if (this.counts || typeof video.requestVideoFrameCallback !== 'function') {
      this.timer = setInterval(() => this.onSourceFrame(performance.now(), false), this.counts ? FRAME_LOOK_MS : 1000 / 30);
    }
  }

  update(settings: VideoSendSettings): void {
    const codecChanged = settings.codec !== this.settings.codec;
    this.settings = { ...settings };
    if (codecChanged) this.keyWanted = true;
  }

  requestKeyFrame(): void {
    this.keyWanted = true;
  }

  private onSourceFrame(now: number, fromCallback: boolean): void {
    if (this.stopped || this.track.readyState !== 'live') return;
    const video = this.video;
    if (video.videoWidth === 0 || video.videoHeight === 0) return;
    let fresh = this.fresh.take(this.counts ? video.getVideoPlaybackQuality().totalVideoFrames : undefined);
    if (fresh > 0) this.countMovedAt = now;
    // a count that stands still while frames are called for is not counting: the callbacks alone bring frames
    if (fresh === 0 && fromCallback && now - this.countMovedAt > COUNT_STILL_MS) {
      this.counts = false;
      if (this.timer) clearInterval(this.timer);
      this.timer = null;
      fresh = 1;
    }
    if (fresh === 0) return;
    this.sourceFrames += fresh;
    for (let i = 0; i < fresh; i++) this.sourceRate.mark(now);
    if (!this.settings.active) return;
    // the slot is only spent on a frame that goes to the encoder
    const fps = sendRate(this.settings.maxFramerate, this.track);
    if (!this.pacer.due(now, fps)) return;
    const encoder = this.ensureEncoder(video.videoWidth, video.videoHeight);
    if (!encoder) return;
    // The encoder falls behind: this frame is dropped (as an engine's encoder does when the CPU is short).
    if (encoder.encodeQueueSize > 2) {
      this.limitation = 'cpu';
      return;
    }
    this.limitation = 'none';
    this.pacer.take(now, fps);
    let frame: VideoFrame;
    const timestamp = Math.round(now * 1000);
    try {
      if (this.size.width === video.videoWidth && this.size.height === video.videoHeight) {
        frame = new VideoFrame(video, { timestamp });
      } else {
        const canvas = (this.scaler ??= document.createElement('canvas'));
        if (canvas.width !== this.size.width || canvas.height !== this.size.height) {
          canvas.width = this.size.width;
          canvas.height = this.size.height;
        }
        canvas.getContext('2d')?.drawImage(video, 0, 0, this.size.width, this.size.height);
        frame = new VideoFrame(canvas, { timestamp });
      }
    } catch {
      return;
    }
    const keyFrame = this.keyWanted;
    this.keyWanted = false;
    this.encodeStarted.set(timestamp, performance.now());
    try {
      encoder.encode(frame, { keyFrame });
    } catch (error) {
      console.warn('[media] video encode failed:', error);
      this.resetEncoder();
    } finally {
      frame.close();
    }
  }

  private ensureEncoder(sourceWidth: number, sourceHeight: number): VideoEncoder | null {
    if (typeof VideoEncoder === 'undefined') return null;
    const size = encodedSize(sourceWidth, sourceHeight, this.settings.scaleResolutionDownBy);
    const fps = this.settings.maxFramerate && this.settings.maxFramerate > 0 ? this.settings.maxFramerate : 30;
    const bitrate = this.settings.maxBitrate && this.settings.maxBitrate > 0 ? this.settings.maxBitrate : defaultBitrate(size.width, size.height, fps);
    const key = `${this.settings.codec} ${size.width}x${size.height} ${bitrate} ${fps}`;
    if (this.encoder && this.encoder.state === 'configured' && key === this.configured) return this.encoder;
    if (!this.encoder || this.encoder.state === 'closed') {
      this.encoder = new VideoEncoder({
        output: (chunk, metadata) => this.onChunk(chunk, metadata),
        error: (error) => {
          console.warn('[media] video encoder:', error);
          this.resetEncoder();
        },
      });
    }
    const codec = this.settings.codec;
    const config: VideoEncoderConfig = {
      codec: encoderCodec(codec, size.width, size.height),
      width: size.width,
      height: size.height,
      bitrate,
      framerate: fps,
      latencyMode: 'realtime',
      ...(codec === 'H264' ? { avc: { format: 'annexb' } } : {}),
    } as VideoEncoderConfig;
    try {
      this.encoder.configure(config);
    } catch (error) {
      console.warn('[media] video encoder configuration refused:', error);
      this.resetEncoder();
      return null;
    }
    this.configured = key;
    this.size = size;
    this.bitrate = bitrate;
    this.keyWanted = true;
    return this.encoder;
  }

  private resetEncoder(): void {
    const encoder = this.encoder;
    this.encoder = null;
    this.configured = '';
    this.keyWanted = true;
    if (encoder && encoder.state !== 'closed') {
      try {
        encoder.close();
      } catch {
        // already closed by its error
      }
    }
  }

  private onChunk(chunk: EncodedVideoChunk, metadata?: EncodedVideoChunkMetadata): void {
    if (this.stopped) return;
    let data: Uint8Array = new Uint8Array(chunk.byteLength);
    chunk.copyTo(data);
    const description = metadata?.decoderConfig?.description;
    if (description) {
      const bytes = ArrayBuffer.isView(description)
        ? new Uint8Array(description.buffer, description.byteOffset, description.byteLength)
        : new Uint8Array(description);
      this.avcConfig = readAvcConfig(bytes.slice());
    }
    if (this.settings.codec === 'H264') {
      const annexB = toAnnexB(data, this.avcConfig, chunk.type === 'key');
      if (!annexB) {
        this.keyWanted = true;
        return;
      }
      data = annexB;
    }
    const started = this.encodeStarted.get(chunk.timestamp);
    this.encodeStarted.delete(chunk.timestamp);
    if (started !== undefined) this.encodeSeconds += (performance.now() - started) / 1000;
    if (this.encodeStarted.size > 64) this.encodeStarted.clear();
    this.framesEncoded += 1;
    if (chunk.type === 'key') this.keyFrames += 1;
    // A frame far above the average size for the bitrate, as engines count them.
    if (this.bitrate > 0 && data.byteLength * 8 > (2.5 * this.bitrate) / Math.max(1, this.settings.maxFramerate ?? 30)) this.hugeFrames += 1;
    this.encodedRate.mark(performance.now());
    this.onFrame({ key: chunk.type === 'key', codec: codecNumber(this.settings.codec), timestampUs: chunk.timestamp, data });
  }

  stats(): VideoSendStats {
    const now = performance.now();
    return {
      frameWidth: this.size.width,
      frameHeight: this.size.height,
      framesPerSecond: this.encodedRate.rate(now),
      framesEncoded: this.framesEncoded,
      framesSent: this.framesEncoded,
      keyFramesEncoded: this.keyFrames,
      hugeFramesSent: this.hugeFrames,
      totalEncodeTime: this.encodeSeconds,
      targetBitrate: this.settings.active ? this.bitrate : 0,
      qualityLimitationReason: this.limitation,
      encoderImplementation: `WebCodecs (${this.settings.codec})`,
      powerEfficientEncoder: false,
      source: {
        width: this.video.videoWidth,
        height: this.video.videoHeight,
        frames: this.sourceFrames,
        framesPerSecond: this.sourceRate.rate(now),
      },
    };
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    if (this.frameHandle && typeof this.video.cancelVideoFrameCallback === 'function') {
      this.video.cancelVideoFrameCallback(this.frameHandle);
    }
    if (this.timer) clearInterval(this.timer);
    this.video.pause();
    this.video.srcObject = null;
    this.video.remove();
    this.resetEncoder();
  }
}

export interface VideoReceiveStats {
  framesReceived: number;
  framesDecoded: number;
  keyFramesDecoded: number;
  framesDropped: number;
  framesPerSecond: number;
  frameWidth: number;
  frameHeight: number;
  totalDecodeTime: number;
  decoderImplementation: string;
}

const KEY_REQUEST_INTERVAL_MS = 500;

/**
 * A remote video track. The track exists at once (the page may attach it
 * before any frame arrives); it shows each frame decoded.
 */
export class VideoTrackDecoder {
  readonly track: MediaStreamTrack;
  private readonly canvas: HTMLCanvasElement;
  private readonly context: CanvasRenderingContext2D | null;
  private decoder: VideoDecoder | null = null;
  private codec = 0;
  private waitingForKey = true;
  private lastKeyRequest = -Infinity;
  private stopped = false;
  private readonly decodeStarted = new Map<number, number>();
  private readonly rate = new RateMeter();
  private received = 0;
  private decoded = 0;
  private keyDecoded = 0;
  private dropped = 0;
  private decodeSeconds = 0;

  constructor(private readonly onKeyFrameWanted: () => void) {
    const canvas = document.createElement('canvas');
    canvas.width = 2;
    canvas.height = 2;
    this.canvas = canvas;
    this.context = canvas.getContext('2d');
    // Frames are handed to the stream one by one (an engine may not notice a canvas outside the page change).
    this.track = canvas.captureStream(0).getVideoTracks()[0];
  }

  private askForKey(): void {
    const now = performance.now();
    if (now - this.lastKeyRequest < KEY_REQUEST_INTERVAL_MS) return;
    this.lastKeyRequest = now;
    this.onKeyFrameWanted();
  }

  push(frame: EncodedVideo): void {
    if (this.stopped || typeof VideoDecoder === 'undefined') return;
    this.received += 1;
    if (frame.codec !== this.codec || !this.decoder || this.decoder.state === 'closed') {
      if (!frame.key) {
        this.dropped += 1;
        this.askForKey();
        return;
      }
      this.configure(frame.codec);
    }
    const decoder = this.decoder;
    if (!decoder) return;
    if (this.waitingForKey && !frame.key) {
      this.dropped += 1;
      this.askForKey();
      return;
    }
    // Too far behind to catch up by decoding: wait for the next key frame.
    if (decoder.decodeQueueSize > 30) {
      this.dropped += 1;
      this.waitingForKey = true;
      this.askForKey();
      return;
    }
    this.waitingForKey = false;
    this.decodeStarted.set(frame.timestampUs, performance.now());
    if (this.decodeStarted.size > 64) this.decodeStarted.clear();
    try {
      decoder.decode(new EncodedVideoChunk({ type: frame.key ? 'key' : 'delta', timestamp: frame.timestampUs, data: frame.data }));
      if (frame.key) this.keyDecoded += 1;
    } catch (error) {
      console.warn('[media] video decode failed:', error);
      this.reset();
    }
  }

  private configure(codec: number): void {
    this.reset();
    this.codec = codec;
    const decoder = new VideoDecoder({
      output: (frame) => this.draw(frame),
      error: (error) => {
        console.warn('[media] video decoder:', error);
        this.reset();
      },
    });
    try {
      decoder.configure({ codec: codec === CODEC_H264 ? 'avc1.42e01f' : 'vp8', optimizeForLatency: true });
    } catch (error) {
      console.warn('[media] video decoder configuration refused:', error);
      return;
    }
    this.decoder = decoder;
    this.waitingForKey = true;
  }

  private reset(): void {
    const decoder = this.decoder;
    this.decoder = null;
    this.waitingForKey = true;
    if (decoder && decoder.state !== 'closed') {
      try {
        decoder.close();
      } catch {
        // closed by its error
      }
    }
  }

  private draw(frame: VideoFrame): void {
    try {
      if (this.stopped || !this.context) return;
      const started = this.decodeStarted.get(frame.timestamp);
      if (started !== undefined) {
        this.decodeSeconds += (performance.now() - started) / 1000;
        this.decodeStarted.delete(frame.timestamp);
      }
      const width = frame.displayWidth;
      const height = frame.displayHeight;
      if (this.canvas.width !== width || this.canvas.height !== height) {
        this.canvas.width = width;
        this.canvas.height = height;
      }
      this.context.drawImage(frame, 0, 0, width, height);
      (this.track as MediaStreamTrack & { requestFrame?: () => void }).requestFrame?.();
      this.decoded += 1;
      this.rate.mark(performance.now());
    } finally {
      frame.close();
    }
  }

  stats(): VideoReceiveStats {
    return {
      framesReceived: this.received,
      framesDecoded: this.decoded,
      keyFramesDecoded: this.keyDecoded,
      framesDropped: this.dropped,
      framesPerSecond: this.rate.rate(performance.now()),
      frameWidth: this.decoded > 0 ? this.canvas.width : 0,
      frameHeight: this.decoded > 0 ? this.canvas.height : 0,
      totalDecodeTime: this.decodeSeconds,
      decoderImplementation: `WebCodecs (${this.codec === CODEC_H264 ? 'H264' : 'VP8'})`,
    };
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.reset();
    this.track.stop();
  }
}
