// The page's RTCPeerConnection and the interfaces around it, for an engine that
// has none: every peer connection is carried out by the program's media service
// over a MediaLink; local tracks stay the engine's own tracks (their audio is
// tapped, their video frames encoded), remote audio and video play into real
// tracks. The classes follow the W3C
// interfaces as far as the media code of the page uses them.
import { createAudioSink, tapTrack, type AudioSink, type AudioTap } from './audioBridge';
import {
  FRAME_AUDIO_IN,
  FRAME_AUDIO_OUT,
  FRAME_DATA_IN,
  FRAME_DATA_OUT,
  FRAME_VIDEO_IN,
  FRAME_VIDEO_OUT,
  MediaLink,
  type EndpointSource,
  type ServiceEvent,
  type SocketFactory,
} from './link';
import { streamsByMid } from './sdp';
import { nextSignalingState, receivesFromRemote } from './rules';
import {
  readVideoFrame,
  topEncoding,
  VideoTrackDecoder,
  VideoTrackEncoder,
  writeVideoFrame,
  type VideoCodecName,
  type VideoReceiveStats,
  type VideoSendSettings,
  type VideoSendStats,
} from './videoBridge';

type Handler = ((this: unknown, event: Event) => unknown) | null;

/** An EventTarget with `on<name>` handler attributes, as the W3C interfaces have. */
class HandlerTarget extends EventTarget {
  private readonly handlerSlots = new Map<string, { handler: Handler; listener: EventListener }>();

  protected getHandler(name: string): Handler {
    return this.handlerSlots.get(name)?.handler ?? null;
  }

  protected setHandler(name: string, handler: Handler): void {
    const old = this.handlerSlots.get(name);
    if (old) this.removeEventListener(name, old.listener);
    this.handlerSlots.delete(name);
    if (typeof handler !== 'function') return;
    const listener: EventListener = (event) => handler.call(this, event);
    this.handlerSlots.set(name, { handler, listener });
    this.addEventListener(name, listener);
  }
}

function defineHandlers(target: { prototype: object }, names: string[]): void {
  for (const name of names) {
    Object.defineProperty(target.prototype, `on${name}`, {
      configurable: true,
      enumerable: true,
      get(this: HandlerTarget) {
        return (this as unknown as { getHandler(n: string): Handler }).getHandler(name);
      },
      set(this: HandlerTarget, handler: Handler) {
        (this as unknown as { setHandler(n: string, h: Handler): void }).setHandler(name, handler);
      },
    });
  }
}

function domError(name: string, message: string): Error {
  try {
    return new DOMException(message, name);
  } catch {
    const error = new Error(message);
    error.name = name;
    return error;
  }
}

export class SessionDescription {
  readonly type: RTCSdpType;
  readonly sdp: string;

  constructor(init: RTCSessionDescriptionInit) {
    this.type = init.type;
    this.sdp = init.sdp ?? '';
  }

  toJSON(): RTCSessionDescriptionInit {
    return { type: this.type, sdp: this.sdp };
  }
}

export class IceCandidate {
  readonly candidate: string;
  readonly sdpMid: string | null;
  readonly sdpMLineIndex: number | null;
  readonly usernameFragment: string | null;
  readonly foundation: string | null = null;
  readonly component: RTCIceComponent | null = null;
  readonly priority: number | null = null;
  readonly address: string | null = null;
  readonly protocol: RTCIceProtocol | null = null;
  readonly port: number | null = null;
  readonly type: RTCIceCandidateType | null = null;

  constructor(init: RTCIceCandidateInit = {}) {
    if (init.sdpMid == null && init.sdpMLineIndex == null) {
      throw new TypeError('A candidate needs sdpMid or sdpMLineIndex.');
    }
    this.candidate = init.candidate ?? '';
    this.sdpMid = init.sdpMid ?? null;
    this.sdpMLineIndex = init.sdpMLineIndex ?? null;
    this.usernameFragment = init.usernameFragment ?? null;
    // "candidate:<foundation> <component> <protocol> <priority> <address> <port> typ <type> ..."
    const fields = this.candidate.replace(/^a=/, '').replace(/^candidate:/, '').split(/\s+/);
    if (fields.length >= 8 && fields[6] === 'typ') {
      this.foundation = fields[0];
      this.component = fields[1] === '2' ? 'rtcp' : 'rtp';
      this.protocol = fields[2].toLowerCase() as RTCIceProtocol;
      this.priority = Number(fields[3]);
      this.address = fields[4];
      this.port = Number(fields[5]);
      this.type = fields[7] as RTCIceCandidateType;
    }
  }

  toJSON(): RTCIceCandidateInit {
    return {
      candidate: this.candidate,
      sdpMid: this.sdpMid,
      sdpMLineIndex: this.sdpMLineIndex,
      usernameFragment: this.usernameFragment,
    };
  }
}

const AUDIO_CODECS: RTCRtpCodec[] = [
  { mimeType: 'audio/opus', clockRate: 48000, channels: 2, sdpFmtpLine: 'minptime=10;useinbandfec=1' },
];
const VIDEO_CODECS: RTCRtpCodec[] = [
  { mimeType: 'video/VP8', clockRate: 90000 },
  { mimeType: 'video/H264', clockRate: 90000, sdpFmtpLine: 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f' },
];

function capabilities(kind: string): RTCRtpCapabilities | null {
  if (kind === 'audio') return { codecs: AUDIO_CODECS.map((c) => ({ ...c })), headerExtensions: [] };
  if (kind === 'video') return { codecs: VIDEO_CODECS.map((c) => ({ ...c })), headerExtensions: [] };
  return null;
}

function filterStats(report: Map<string, RTCStats>, keep: (stat: RTCStats & Record<string, unknown>) => boolean) {
  const out = new Map<string, RTCStats>();
  for (const [id, stat] of report) if (keep(stat as RTCStats & Record<string, unknown>)) out.set(id, stat);
  return out;
}

export class RtpSender {
  private currentTrack: MediaStreamTrack | null;
  private parameters: RTCRtpSendParameters;
  private tap: AudioTap | null = null;
  private video: VideoTrackEncoder | null = null;
  readonly transport = null;
  readonly dtmf = null;

  constructor(
    private readonly owner: PeerConnection,
    readonly transceiver: RtpTransceiver,
    track: MediaStreamTrack | null,
    encodings: RTCRtpEncodingParameters[],
  ) {
    this.currentTrack = track;
    this.parameters = {
      transactionId: '0',
      encodings: encodings.length > 0 ? encodings.map((e) => ({ ...e })) : [{ active: true }],
      codecs: [],
      headerExtensions: [],
      rtcp: { cname: '', reducedSize: true },
    };
  }

  static getCapabilities(kind: string): RTCRtpCapabilities | null {
    return capabilities(kind);
  }

  get track(): MediaStreamTrack | null {
    return this.currentTrack;
  }

  /** What the encoder follows: the negotiated codec and the top active encoding the client set. */
  private videoSettings(): VideoSendSettings {
    const top = topEncoding(this.parameters.encodings ?? []);
    return {
      codec: this.transceiver.sendCodec(),
      active: top !== null,
      maxBitrate: top?.maxBitrate,
      maxFramerate: top?.maxFramerate,
      scaleResolutionDownBy: top?.scaleResolutionDownBy,
    };
  }

  /** Starts or stops feeding the service as the track, the direction and the connection allow. */
  refresh(): void {
    const tid = this.transceiver.tid;
    const track = this.currentTrack;
    const open = track !== null && tid !== null && !this.owner.isClosed() && this.transceiver.sends();
    if (!open || track.kind !== 'video' || track.readyState === 'ended') {
      this.video?.stop();
      this.video = null;
    } else if (this.video && this.video.track === track) {
      this.video.update(this.videoSettings());
    } else {
      this.video?.stop();
      this.video = new VideoTrackEncoder(track, this.videoSettings(), (frame) =>
        this.owner.sendFrame(FRAME_VIDEO_OUT, tid, writeVideoFrame(frame)),
      );
    }
    const sending = open && track.kind === 'audio';
    if (!sending) {
      this.tap?.stop();
      this.tap = null;
      return;
    }
    if (this.tap) return;
    this.tap = tapTrack(track, (samples) =>
      this.owner.sendFrame(FRAME_AUDIO_OUT, tid, new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength)),
    );
  }

  async replaceTrack(track: MediaStreamTrack | null): Promise<void> {
    if (this.owner.isClosed()) throw domError('InvalidStateError', 'The peer connection is closed.');
    if (track && track.kind !== this.transceiver.kind) throw new TypeError('The track is of another kind.');
    if (track === this.currentTrack) return;
    this.tap?.stop();
    this.tap = null;
    this.video?.stop();
    this.video = null;
    this.currentTrack = track;
    this.refresh();
  }

  getParameters(): RTCRtpSendParameters {
    return structuredClone(this.parameters);
  }

  async setParameters(parameters: RTCRtpSendParameters): Promise<void> {
    if (!parameters || !Array.isArray(parameters.encodings)) throw new TypeError('Parameters need encodings.');
    this.parameters = { ...structuredClone(parameters), transactionId: String(Number(this.parameters.transactionId) + 1) };
    this.video?.update(this.videoSettings());
  }

  /** The far side asked for a key frame. */
  requestKeyFrame(): void {
    this.video?.requestKeyFrame();
  }

  /** What the page's encoder knows of the frames it sent, or null for sound. */
  videoStats(): VideoSendStats | null {
    return this.video?.stats() ?? null;
  }

  setStreams(): void {}

  async getStats(): Promise<Map<string, RTCStats>> {
    const report = await this.owner.getStats();
    const kind = this.transceiver.kind;
    // A sender whose SSRC is known keeps its own entries only, as an engine's sender does.
    const ssrc = this.transceiver.ssrc;
    const own = (s: RTCStats & Record<string, unknown>) => (ssrc === null ? s.kind === kind : s.ssrc === ssrc);
    return filterStats(report, (s) => s.type !== 'outbound-rtp' && s.type !== 'inbound-rtp' && s.type !== 'remote-inbound-rtp' && s.type !== 'remote-outbound-rtp' || (s.type === 'outbound-rtp' || s.type === 'remote-inbound-rtp') && own(s));
  }

  stop(): void {
    this.tap?.stop();
    this.tap = null;
    this.video?.stop();
    this.video = null;
  }
}

export class RtpReceiver {
  private audio: AudioSink | null = null;
  private video: VideoTrackDecoder | null = null;
  readonly transport = null;
  jitterBufferTarget: number | null = null;

  constructor(
    private readonly owner: PeerConnection,
    readonly transceiver: RtpTransceiver,
  ) {}

  static getCapabilities(kind: string): RTCRtpCapabilities | null {
    return capabilities(kind);
  }

  get track(): MediaStreamTrack {
    if (this.transceiver.kind === 'audio') {
      this.audio ??= createAudioSink({
        played: this.owner.servicePlaysAudio,
        set: (level, feed) => this.owner.setAudioOutput(this.transceiver, { level, feed }),
      });
      return this.audio.track;
    }
    this.video ??= new VideoTrackDecoder(() => this.owner.requestKeyFrame(this.transceiver));
    return this.video.track;
  }

  /** Shows a video frame the service received for this receiver. */
  pushVideo(payload: Uint8Array): void {
    const frame = readVideoFrame(payload);
    if (!frame) return;
    if (!this.video) void this.track;
    this.video?.push(frame);
  }

  /** What the page's decoder knows of the frames it received, or null for sound. */
  videoStats(): VideoReceiveStats | null {
    return this.video?.stats() ?? null;
  }

  /** Frames of audio received so far (for diagnostics). */
  framesReceived = 0;

  /** Plays audio the service decoded for this receiver. */
  pushAudio(samples: Int16Array): void {
    if (!this.audio) void this.track;
    this.framesReceived++;
    this.audio?.push(samples);
  }

  getParameters(): RTCRtpReceiveParameters {
    return { codecs: [], headerExtensions: [], rtcp: {} };
  }

  getSynchronizationSources(): RTCRtpSynchronizationSource[] {
    return [];
  }

  getContributingSources(): RTCRtpContributingSource[] {
    return [];
  }

  async getStats(): Promise<Map<string, RTCStats>> {
    const report = await this.owner.getStats();
    const kind = this.transceiver.kind;
    const ssrcs = this.transceiver.receivedSsrcs;
    const own = (s: RTCStats & Record<string, unknown>) => (ssrcs.size === 0 ? s.kind === kind : ssrcs.has(s.ssrc as number));
    return filterStats(report, (s) => s.type !== 'outbound-rtp' && s.type !== 'inbound-rtp' && s.type !== 'remote-inbound-rtp' && s.type !== 'remote-outbound-rtp' || s.type === 'inbound-rtp' && own(s));
  }

  stop(): void {
    this.audio?.stop();
    this.audio = null;
    this.video?.stop();
    this.video = null;
  }
}

export class RtpTransceiver {
  tid: number | null = null;
  mid: string | null = null;
  currentDirection: RTCRtpTransceiverDirection | null = null;
  stopped = false;
  /** The stream and track ids of the last track event, so a new remote track on this section fires again. */
  firedFor: string | null = null;
  /** The SSRC the service sends this transceiver's media with, once known. */
  ssrc: number | null = null;
  /** How the service plays the sound received here (sent again once the transceiver has its `tid`). */
  audioOutput: AudioOutput | null = null;
  /** The SSRCs of the media received on this transceiver, as the service last told. */
  receivedSsrcs = new Set<number>();
  /** Settles once the service made the transceiver (or refused to). */
  ready: Promise<unknown> = Promise.resolve();
  readonly sender: RtpSender;
  readonly receiver: RtpReceiver;
  private wanted: RTCRtpTransceiverDirection;
  private codecPreferences: RTCRtpCodec[] = [];
  /** The video codec the far side chose for what this transceiver sends, once negotiated. */
  negotiatedCodec: VideoCodecName | null = null;

  constructor(
    private readonly owner: PeerConnection,
    readonly kind: 'audio' | 'video',
    direction: RTCRtpTransceiverDirection,
    track: MediaStreamTrack | null,
    encodings: RTCRtpEncodingParameters[],
  ) {
    this.wanted = direction;
    this.sender = new RtpSender(owner, this, track, encodings);
    this.receiver = new RtpReceiver(owner, this);
  }

  get direction(): RTCRtpTransceiverDirection {
    return this.stopped ? 'stopped' : this.wanted;
  }

  set direction(direction: RTCRtpTransceiverDirection) {
    if (this.stopped) throw domError('InvalidStateError', 'The transceiver is stopped.');
    if (direction === this.wanted) return;
    this.wanted = direction;
    this.owner.transceiverChanged(this);
  }

  sends(): boolean {
    return !this.stopped && (this.wanted === 'sendrecv' || this.wanted === 'sendonly');
  }

  setCodecPreferences(codecs: RTCRtpCodec[]): void {
    this.codecPreferences = [...codecs];
    if (this.kind === 'video') this.owner.codecPreferencesChanged(this, this.preferredVideoCodecs());
  }

  /** The video codecs the service can send, in the order of the preferences (none: its own order). */
  preferredVideoCodecs(): VideoCodecName[] {
    const names: VideoCodecName[] = [];
    for (const codec of this.codecPreferences) {
      const name = codec.mimeType.replace(/^video\//i, '').toUpperCase();
      const known: VideoCodecName | null = name === 'VP8' ? 'VP8' : name === 'H264' ? 'H264' : null;
      if (known && !names.includes(known)) names.push(known);
    }
    return names;
  }

  /** The codec frames are encoded with: the negotiated one, else the most preferred. */
  sendCodec(): VideoCodecName {
    return this.negotiatedCodec ?? this.preferredVideoCodecs()[0] ?? 'VP8';
  }

  get preferredCodecs(): RTCRtpCodec[] {
    return this.codecPreferences;
  }

  stop(): void {
    if (this.stopped) return;
    this.wanted = 'inactive';
    this.owner.transceiverChanged(this);
    this.stopped = true;
    this.currentDirection = 'stopped';
    this.sender.stop();
    this.receiver.stop();
  }
}

export class DataChannel extends HandlerTarget {
  readyState: RTCDataChannelState = 'connecting';
  id: number | null;
  binaryType: BinaryType = 'blob';
  bufferedAmountLowThreshold = 0;
  private buffered = 0;
  dcid: number | null = null;
  readonly label: string;
  readonly ordered: boolean;
  readonly maxPacketLifeTime: number | null;
  readonly maxRetransmits: number | null;
  readonly protocol: string;
  readonly negotiated: boolean;
  readonly reliable: boolean;

  constructor(
    private readonly owner: PeerConnection,
    label: string,
    init: RTCDataChannelInit,
  ) {
    super();
    this.label = String(label);
    this.ordered = init.ordered ?? true;
    this.maxPacketLifeTime = init.maxPacketLifeTime ?? null;
    this.maxRetransmits = init.maxRetransmits ?? null;
    this.protocol = init.protocol ?? '';
    this.negotiated = init.negotiated ?? false;
    this.id = init.id ?? null;
    this.reliable = this.maxPacketLifeTime === null && this.maxRetransmits === null;
  }

  get bufferedAmount(): number {
    return this.buffered;
  }

  /** The service's count of bytes still queued; fires "bufferedamountlow" on the way down. */
  setBuffered(amount: number): void {
    const before = this.buffered;
    this.buffered = Math.max(0, amount);
    if (before > this.bufferedAmountLowThreshold && this.buffered <= this.bufferedAmountLowThreshold) {
      this.dispatchEvent(new Event('bufferedamountlow'));
    }
  }

  setState(state: RTCDataChannelState): void {
    if (state === this.readyState || this.readyState === 'closed') return;
    this.readyState = state;
    if (state === 'open') this.dispatchEvent(new Event('open'));
    else if (state === 'closing') this.dispatchEvent(new Event('closing'));
    else if (state === 'closed') {
      this.buffered = 0;
      this.dispatchEvent(new Event('close'));
    }
  }

  deliver(data: string | Uint8Array): void {
    if (this.readyState !== 'open') return;
    let payload: string | ArrayBuffer | Blob;
    if (typeof data === 'string') payload = data;
    else {
      const copy = data.slice();
      payload = this.binaryType === 'arraybuffer' ? copy.buffer : new Blob([copy]);
    }
    this.dispatchEvent(new MessageEvent('message', { data: payload }));
  }

  send(data: string | Blob | ArrayBuffer | ArrayBufferView): void {
    if (this.readyState !== 'open' || this.dcid === null) {
      throw domError('InvalidStateError', `The data channel "${this.label}" is not open.`);
    }
    const dcid = this.dcid;
    if (typeof data === 'string') {
      this.buffered += new TextEncoder().encode(data).byteLength;
      this.owner.sendText(dcid, data);
      return;
    }
    if (data instanceof Blob) {
      this.buffered += data.size;
      void data.arrayBuffer().then((bytes) => this.owner.sendFrame(FRAME_DATA_OUT, dcid, new Uint8Array(bytes)));
      return;
    }
    const bytes =
      data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    this.buffered += bytes.byteLength;
    this.owner.sendFrame(FRAME_DATA_OUT, dcid, bytes);
  }

  close(): void {
    if (this.readyState === 'closing' || this.readyState === 'closed') return;
    this.readyState = 'closing';
    this.owner.closeChannel(this);
  }
}
defineHandlers(DataChannel, ['open', 'message', 'bufferedamountlow', 'error', 'closing', 'close']);

/** How the service plays a received sound: its loudness (1 as received) and whether its frames come here too. */
interface AudioOutput {
  level: number;
  feed: boolean;
}

/** The loudest the service plays a sound (three elements at full volume, with room). */
const MAX_AUDIO_LEVEL = 10;

interface NativeTransceiver {
  tid: number;
  kind: 'audio' | 'video';
  mid: string | null;
  mlineIndex: number;
  direction: RTCRtpTransceiverDirection;
  currentDirection: RTCRtpTransceiverDirection | null;
  codec?: string | null;
}

interface SsrcOwner {
  tid: number;
  ssrc: number;
  send: boolean;
}

type StatsEntry = RTCStats & Record<string, unknown>;

/** Adds what the page's encoders and decoders know to the service's RTP entries of the same SSRC. */
function addFrameStats(report: Map<string, RTCStats>, owners: SsrcOwner[], byTid: Map<number, RtpTransceiver>): void {
  for (const owner of owners) {
    const transceiver = byTid.get(owner.tid);
    if (!transceiver || transceiver.kind !== 'video') continue;
    const type = owner.send ? 'outbound-rtp' : 'inbound-rtp';
    const entry = [...report.values()].find((s) => s.type === type && (s as StatsEntry).ssrc === owner.ssrc) as StatsEntry | undefined;
    if (!entry) continue;
    entry.kind = 'video';
    entry.mediaType = 'video';
    if (transceiver.mid !== null) entry.mid = transceiver.mid;
    if (owner.send) {
      const sent = transceiver.sender.videoStats();
      if (!sent) continue;
      const { source, ...frames } = sent;
      Object.assign(entry, frames, { active: sent.targetBitrate > 0 });
      const sourceId = `media-source-${owner.tid}`;
      entry.mediaSourceId = sourceId;
      report.set(sourceId, {
        id: sourceId,
        type: 'media-source',
        timestamp: entry.timestamp,
        kind: 'video',
        trackIdentifier: transceiver.sender.track?.id ?? '',
        ...source,
      } as RTCStats);
    } else {
      const received = transceiver.receiver.videoStats();
      if (received) Object.assign(entry, received, { trackIdentifier: transceiver.receiver.track.id });
    }
  }
}

const ICE_STATES = new Set(['new', 'checking', 'connected', 'completed', 'disconnected', 'failed', 'closed']);
const CONNECTION_STATES = new Set(['new', 'connecting', 'connected', 'disconnected', 'failed', 'closed']);
const GATHERING_STATES = new Set(['new', 'gathering', 'complete']);

export interface LayerOptions {
  endpoints: EndpointSource;
  socketFactory?: SocketFactory;
}

let layerOptions: LayerOptions | null = null;
const liveConnections = new Set<PeerConnection>();

/** The connections not yet closed, for diagnostics. */
export function peerConnections(): PeerConnection[] {
  return [...liveConnections];
}

/** Where new peer connections find the media service. */
export function configurePeerConnections(options: LayerOptions): void {
  layerOptions = options;
}

export class PeerConnection extends HandlerTarget {
  signalingState: RTCSignalingState = 'stable';
  iceConnectionState: RTCIceConnectionState = 'new';
  connectionState: RTCPeerConnectionState = 'new';
  iceGatheringState: RTCIceGatheringState = 'new';
  localDescription: SessionDescription | null = null;
  remoteDescription: SessionDescription | null = null;
  currentLocalDescription: SessionDescription | null = null;
  currentRemoteDescription: SessionDescription | null = null;
  pendingLocalDescription: SessionDescription | null = null;
  pendingRemoteDescription: SessionDescription | null = null;
  canTrickleIceCandidates: boolean | null = null;
  readonly sctp = null;

  private readonly link: MediaLink;
  /** Whether the media service plays received sound itself (else the page plays it). */
  readonly servicePlaysAudio: Promise<boolean>;
  private config: RTCConfiguration;
  private readonly transceivers: RtpTransceiver[] = [];
  private readonly byTid = new Map<number, RtpTransceiver>();
  private readonly channels = new Map<number, DataChannel>();
  private readonly openChannels = new Set<DataChannel>();
  private readonly streams = new Map<string, MediaStream>();
  private chain: Promise<unknown> = Promise.resolve();
  private lastOffer: string | null = null;
  private lastAnswer: string | null = null;
  private iceRestartWanted = false;
  private closed = false;
  /** Commands that shape the next offer (transceivers, codec orders); an offer waits for them. */
  private setup: Promise<unknown> = Promise.resolve();

  constructor(config: RTCConfiguration = {}) {
    super();
    if (!layerOptions) throw domError('NotSupportedError', 'Peer connections are unavailable.');
    this.config = { ...config };
    this.link = new MediaLink(
      layerOptions.endpoints,
      {
        onEvent: (event) => this.onServiceEvent(event),
        onFrame: (kind, id, payload) => this.onServiceFrame(kind, id, payload),
        onLost: (reason) => this.onLinkLost(reason),
      },
      layerOptions.socketFactory,
    );
    this.servicePlaysAudio = this.link.call('init', this.nativeConfig()).then(
      (reply) => reply.playsAudio === true,
      () => false,
    );
    liveConnections.add(this);
  }

  static generateCertificate(): Promise<never> {
    return Promise.reject(domError('NotSupportedError', 'Certificates are made by the media service.'));
  }

  private nativeConfig(): Record<string, unknown> {
    const servers = (this.config.iceServers ?? []).map((server) => ({
      urls: Array.isArray(server.urls) ? server.urls : [server.urls],
      username: server.username,
      credential: typeof server.credential === 'string' ? server.credential : undefined,
    }));
    return {
      iceServers: servers,
      iceTransportPolicy: this.config.iceTransportPolicy ?? 'all',
      bundlePolicy: this.config.bundlePolicy ?? 'balanced',
    };
  }

  isClosed(): boolean {
    return this.closed;
  }

  getConfiguration(): RTCConfiguration {
    return { ...this.config };
  }

  setConfiguration(config: RTCConfiguration = {}): void {
    this.assertOpen();
    this.config = { ...this.config, ...config };
    void this.link.call('init', this.nativeConfig()).catch(() => {});
  }

  private assertOpen(): void {
    if (this.closed) throw domError('InvalidStateError', 'The peer connection is closed.');
  }

  /** Runs the operations that change the session one after the other, as the engine's own would. */
  private enqueue<T>(operation: () => Promise<T>): Promise<T> {
    const run = this.chain.then(operation, operation);
    this.chain = run.catch(() => {});
    return run;
  }

  // ---- transceivers and tracks

  addTransceiver(trackOrKind: MediaStreamTrack | string, init: RTCRtpTransceiverInit = {}): RtpTransceiver {
    this.assertOpen();
    const track = typeof trackOrKind === 'string' ? null : trackOrKind;
    const kind = (track ? track.kind : trackOrKind) as string;
    if (kind !== 'audio' && kind !== 'video') throw new TypeError(`Unknown kind "${kind}".`);
    const transceiver = new RtpTransceiver(this, kind, init.direction ?? 'sendrecv', track, init.sendEncodings ?? []);
    this.transceivers.push(transceiver);
    const made = this.link
      .call('addTransceiver', {
        kind,
        direction: transceiver.direction,
        // the ids the far side knows the sent track by, as an engine's own connection writes them
        streamIds: track ? (init.streams ?? []).map((stream) => stream.id) : null,
        trackId: track ? track.id : null,
      })
      .then((reply) => {
        if (typeof reply.tid !== 'number') return;
        transceiver.tid = reply.tid;
        if (typeof reply.ssrc === 'number') transceiver.ssrc = reply.ssrc;
        this.byTid.set(reply.tid, transceiver);
        this.sendAudioOutput(transceiver);
        // A direction changed while the transceiver was being made is sent now.
        if (transceiver.direction !== (init.direction ?? 'sendrecv')) this.transceiverChanged(transceiver);
        transceiver.sender.refresh();
      })
      .catch((error: unknown) => console.warn('[media] addTransceiver failed:', error));
    transceiver.ready = made;
    this.setup = Promise.all([this.setup, made]);
    return transceiver;
  }

  addTrack(track: MediaStreamTrack, ...streams: MediaStream[]): RtpSender {
    this.assertOpen();
    const reusable = this.transceivers.find(
      (t) => !t.stopped && t.kind === track.kind && t.sender.track === null && (t.direction === 'recvonly' || t.direction === 'inactive'),
    );
    if (reusable) {
      void reusable.sender.replaceTrack(track);
      reusable.direction = reusable.direction === 'recvonly' ? 'sendrecv' : 'sendonly';
      return reusable.sender;
    }
    return this.addTransceiver(track, { direction: 'sendrecv', streams }).sender;
  }

  removeTrack(sender: RtpSender): void {
    this.assertOpen();
    const transceiver = sender.transceiver;
    if (!this.transceivers.includes(transceiver)) throw domError('InvalidAccessError', 'Not a sender of this connection.');
    void sender.replaceTrack(null);
    if (transceiver.direction === 'sendrecv') transceiver.direction = 'recvonly';
    else if (transceiver.direction === 'sendonly') transceiver.direction = 'inactive';
  }

  /** A transceiver's wanted direction changed: the service learns it and the sender follows. */
  transceiverChanged(transceiver: RtpTransceiver): void {
    transceiver.sender.refresh();
    if (transceiver.tid === null || this.closed) return;
    void this.link
      .call('setDirection', { tid: transceiver.tid, direction: transceiver.direction === 'stopped' ? 'inactive' : transceiver.direction })
      .catch((error: unknown) => console.warn('[media] setDirection failed:', error));
  }

  /** The service offers the transceiver's video codecs in this order from the next offer on. */
  codecPreferencesChanged(transceiver: RtpTransceiver, codecs: VideoCodecName[]): void {
    const sent = transceiver.ready.then(() => {
      if (transceiver.tid === null || this.closed) return;
      return this.link.call('setCodecPreferences', { tid: transceiver.tid, codecs }).catch((error: unknown) => {
        console.warn('[media] setCodecPreferences failed:', error);
      });
    });
    this.setup = Promise.all([this.setup, sent]);
  }

  /** Sets how the service plays the sound `transceiver` receives. */
  setAudioOutput(transceiver: RtpTransceiver, output: AudioOutput): void {
    const was = transceiver.audioOutput;
    if (was && was.level === output.level && was.feed === output.feed) return;
    transceiver.audioOutput = output;
    this.sendAudioOutput(transceiver);
  }

  private sendAudioOutput(transceiver: RtpTransceiver): void {
    const output = transceiver.audioOutput;
    if (!output || transceiver.tid === null || this.closed) return;
    const level = Math.min(MAX_AUDIO_LEVEL, Math.max(0, output.level));
    void this.link.call('setAudioOutput', { tid: transceiver.tid, level, feed: output.feed }).catch(() => {});
  }

  /** Asks the sender of what `transceiver` receives for a key frame (its decoder lost track). */
  requestKeyFrame(transceiver: RtpTransceiver): void {
    if (transceiver.tid === null || this.closed) return;
    void this.link.call('requestKeyFrame', { tid: transceiver.tid }).catch(() => {});
  }

  getTransceivers(): RtpTransceiver[] {
    return [...this.transceivers];
  }

  getSenders(): RtpSender[] {
    return this.transceivers.filter((t) => !t.stopped).map((t) => t.sender);
  }

  getReceivers(): RtpReceiver[] {
    return this.transceivers.filter((t) => !t.stopped).map((t) => t.receiver);
  }

  // ---- data channels

  createDataChannel(label: string, init: RTCDataChannelInit = {}): DataChannel {
    this.assertOpen();
    if (init.maxPacketLifeTime != null && init.maxRetransmits != null) {
      throw new TypeError('maxPacketLifeTime and maxRetransmits cannot both be set.');
    }
    const channel = new DataChannel(this, label, init);
    void this.link
      .call('createDataChannel', {
        label: channel.label,
        ordered: channel.ordered,
        maxRetransmits: channel.maxRetransmits,
        maxPacketLifeTime: channel.maxPacketLifeTime,
        protocol: channel.protocol,
        negotiated: channel.negotiated,
        streamId: channel.id,
      })
      .then((reply) => {
        if (typeof reply.dcid !== 'number') return;
        channel.dcid = reply.dcid;
        if (typeof reply.streamId === 'number') channel.id = reply.streamId;
        this.channels.set(reply.dcid, channel);
        this.openChannels.add(channel);
        if (channel.readyState === 'closing') this.closeChannel(channel);
      })
      .catch((error: unknown) => {
        channel.dispatchEvent(new Event('error'));
        channel.setState('closed');
        console.warn('[media] createDataChannel failed:', error);
      });
    return channel;
  }

  closeChannel(channel: DataChannel): void {
    if (channel.dcid === null || this.closed) return;
    void this.link.call('dcClose', { dcid: channel.dcid }).catch(() => channel.setState('closed'));
  }

  sendText(dcid: number, text: string): void {
    void this.link.call('dcSend', { dcid, text }).catch(() => {});
  }

  sendFrame(kind: number, id: number, payload: Uint8Array): void {
    this.link.sendFrame(kind, id, payload);
  }

  // ---- negotiation

  createOffer(options?: RTCOfferOptions): Promise<RTCSessionDescriptionInit> {
    return this.enqueue(async () => {
      this.assertOpen();
      const iceRestart = Boolean(options?.iceRestart) || this.iceRestartWanted;
      await this.setup;
      const reply = await this.link.call('createOffer', { iceRestart });
      const sdp = String(reply.sdp ?? '');
      this.lastOffer = sdp;
      return { type: 'offer', sdp };
    });
  }

  createAnswer(): Promise<RTCSessionDescriptionInit> {
    return this.enqueue(async () => {
      this.assertOpen();
      if (this.signalingState !== 'have-remote-offer' && this.signalingState !== 'have-local-pranswer') {
        throw domError('InvalidStateError', `Cannot answer in state ${this.signalingState}.`);
      }
      const reply = await this.link.call('createAnswer');
      const sdp = String(reply.sdp ?? '');
      this.lastAnswer = sdp;
      return { type: 'answer', sdp };
    });
  }

  setLocalDescription(description?: RTCSessionDescriptionInit): Promise<void> {
    return this.enqueue(async () => {
      this.assertOpen();
      let type = description?.type;
      let sdp = description?.sdp;
      if (!type) type = this.signalingState === 'have-remote-offer' ? 'answer' : 'offer';
      if (!sdp && type !== 'rollback') {
        sdp = type === 'offer' ? this.lastOffer ?? undefined : this.lastAnswer ?? undefined;
        if (!sdp) {
          const reply = await this.link.call(type === 'offer' ? 'createOffer' : 'createAnswer', {});
          sdp = String(reply.sdp ?? '');
        }
      }
      const next = nextSignalingState(this.signalingState, 'local', type);
      if (!next) throw domError('InvalidStateError', `Cannot set a local ${type} in state ${this.signalingState}.`);
      const reply = await this.link.call('setLocalDescription', { type, sdp: sdp ?? '' });
      if (this.closed) return;
      this.syncTransceivers(reply.transceivers);
      if (type === 'rollback') {
        this.pendingLocalDescription = null;
        this.localDescription = this.currentLocalDescription;
      } else {
        const applied = new SessionDescription({ type, sdp: sdp ?? '' });
        this.localDescription = applied;
        if (type === 'offer') this.pendingLocalDescription = applied;
        else {
          this.currentLocalDescription = applied;
          this.pendingLocalDescription = null;
          this.currentRemoteDescription = this.remoteDescription;
          this.pendingRemoteDescription = null;
        }
      }
      if (type === 'offer') this.iceRestartWanted = false;
      this.changeSignaling(next);
    });
  }

  setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    return this.enqueue(async () => {
      this.assertOpen();
      const type = description?.type;
      if (!type) throw new TypeError('A remote description needs a type.');
      const sdp = description.sdp ?? '';
      const next = nextSignalingState(this.signalingState, 'remote', type);
      if (!next) throw domError('InvalidStateError', `Cannot set a remote ${type} in state ${this.signalingState}.`);
      const reply = await this.link.call('setRemoteDescription', { type, sdp });
      if (this.closed) return;
      this.syncTransceivers(reply.transceivers);
      if (type === 'rollback') {
        this.pendingRemoteDescription = null;
        this.remoteDescription = this.currentRemoteDescription;
      } else {
        const applied = new SessionDescription({ type, sdp });
        this.remoteDescription = applied;
        if (type === 'offer') this.pendingRemoteDescription = applied;
        else {
          this.currentRemoteDescription = applied;
          this.pendingRemoteDescription = null;
          this.currentLocalDescription = this.localDescription;
          this.pendingLocalDescription = null;
        }
        this.canTrickleIceCandidates = true;
      }
      this.changeSignaling(next);
      if (type !== 'rollback') this.fireTracks(sdp);
    });
  }

  addIceCandidate(candidate?: RTCIceCandidateInit | IceCandidate | null): Promise<void> {
    return this.enqueue(async () => {
      this.assertOpen();
      if (!this.remoteDescription) throw domError('InvalidStateError', 'No remote description yet.');
      const init = candidate && 'toJSON' in candidate ? candidate.toJSON() : candidate ?? {};
      await this.link.call('addIceCandidate', {
        candidate: init.candidate ?? '',
        sdpMLineIndex: init.sdpMLineIndex ?? null,
        sdpMid: init.sdpMid ?? null,
      });
    });
  }

  restartIce(): void {
    this.iceRestartWanted = true;
    if (!this.closed) this.dispatchEvent(new Event('negotiationneeded'));
  }

  async getStats(selector?: MediaStreamTrack | null): Promise<Map<string, RTCStats>> {
    this.assertOpen();
    const reply = await this.link.call('getStats');
    const report = new Map<string, RTCStats>();
    if (Array.isArray(reply.stats)) {
      for (const stat of reply.stats as (RTCStats & Record<string, unknown>)[]) {
        if (stat && typeof stat.id === 'string') report.set(stat.id, stat);
      }
    }
    if (Array.isArray(reply.ssrcs)) {
      const owners = reply.ssrcs as SsrcOwner[];
      for (const owner of owners) {
        const transceiver = this.byTid.get(owner.tid);
        if (transceiver && !owner.send) transceiver.receivedSsrcs.add(owner.ssrc);
      }
      addFrameStats(report, owners, this.byTid);
    }
    if (!selector) return report;
    const owner = this.transceivers.find((t) => t.sender.track === selector || t.receiver.track === selector);
    if (!owner) return report;
    return owner.sender.track === selector ? owner.sender.getStats() : owner.receiver.getStats();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    liveConnections.delete(this);
    this.signalingState = 'closed';
    this.iceConnectionState = 'closed';
    this.connectionState = 'closed';
    for (const transceiver of this.transceivers) {
      transceiver.sender.stop();
      transceiver.receiver.stop();
      transceiver.stopped = true;
      transceiver.currentDirection = 'stopped';
    }
    this.link.close();
    const channels = [...this.openChannels];
    this.openChannels.clear();
    this.channels.clear();
    queueMicrotask(() => channels.forEach((channel) => channel.setState('closed')));
  }

  // ---- from the service

  private syncTransceivers(list: unknown): void {
    if (!Array.isArray(list)) return;
    for (const entry of list as NativeTransceiver[]) {
      if (!entry || typeof entry.tid !== 'number') continue;
      let transceiver = this.byTid.get(entry.tid);
      if (!transceiver) {
        // Made by a remote offer; the page learns of it here.
        transceiver = new RtpTransceiver(this, entry.kind === 'video' ? 'video' : 'audio', entry.direction ?? 'recvonly', null, []);
        transceiver.tid = entry.tid;
        this.byTid.set(entry.tid, transceiver);
        this.transceivers.push(transceiver);
      }
      transceiver.mid = entry.mid ?? transceiver.mid;
      const codec = entry.codec === 'VP8' || entry.codec === 'H264' ? entry.codec : null;
      if (transceiver.kind === 'video' && codec && codec !== transceiver.negotiatedCodec) {
        transceiver.negotiatedCodec = codec;
        transceiver.sender.refresh();
      }
      if (!transceiver.stopped) transceiver.currentDirection = entry.currentDirection ?? transceiver.currentDirection;
    }
  }

  private streamFor(id: string): MediaStream {
    let stream = this.streams.get(id);
    if (!stream) {
      stream = new MediaStream();
      Object.defineProperty(stream, 'id', { value: id, configurable: true });
      this.streams.set(id, stream);
    }
    return stream;
  }

  private fireTracks(remoteSdp: string): void {
    const sections = streamsByMid(remoteSdp);
    for (const transceiver of this.transceivers) {
      if (transceiver.stopped || transceiver.mid === null) continue;
      const section = sections.get(transceiver.mid);
      if (!section || !receivesFromRemote(section.direction, transceiver.direction)) {
        transceiver.firedFor = null;
        continue;
      }
      const key = `${section.streamIds.join(',')} ${section.trackId ?? ''}`;
      if (transceiver.firedFor === key) continue;
      transceiver.firedFor = key;
      const track = transceiver.receiver.track;
      const streams = section.streamIds.map((id) => this.streamFor(id));
      for (const stream of streams) if (!stream.getTracks().includes(track)) stream.addTrack(track);
      const event = new Event('track') as Event & Record<string, unknown>;
      Object.assign(event, { track, streams, receiver: transceiver.receiver, transceiver });
      this.dispatchEvent(event);
    }
  }

  private changeSignaling(next: RTCSignalingState): void {
    if (next === this.signalingState) return;
    this.signalingState = next;
    this.dispatchEvent(new Event('signalingstatechange'));
  }

  private onServiceEvent(event: ServiceEvent): void {
    if (this.closed) return;
    switch (event.ev) {
      case 'icecandidate': {
        if (typeof event.candidate !== 'string' || event.candidate === '') return;
        const candidate = new IceCandidate({
          candidate: event.candidate,
          sdpMid: typeof event.sdpMid === 'string' ? event.sdpMid : null,
          sdpMLineIndex: typeof event.sdpMLineIndex === 'number' ? event.sdpMLineIndex : 0,
        });
        const iceEvent = new Event('icecandidate') as Event & Record<string, unknown>;
        Object.assign(iceEvent, { candidate, url: null });
        this.dispatchEvent(iceEvent);
        return;
      }
      case 'state':
        this.applyStates(event);
        return;
      case 'datachannel': {
        if (typeof event.dcid !== 'number') return;
        const channel = new DataChannel(this, String(event.label ?? ''), {
          ordered: event.ordered !== false,
          maxRetransmits: typeof event.maxRetransmits === 'number' ? event.maxRetransmits : undefined,
          maxPacketLifeTime: typeof event.maxPacketLifeTime === 'number' ? event.maxPacketLifeTime : undefined,
          protocol: typeof event.protocol === 'string' ? event.protocol : '',
          negotiated: event.negotiated === true,
          id: typeof event.streamId === 'number' ? event.streamId : undefined,
        });
        channel.dcid = event.dcid;
        channel.readyState = 'open';
        this.channels.set(event.dcid, channel);
        this.openChannels.add(channel);
        const channelEvent = new Event('datachannel') as Event & Record<string, unknown>;
        Object.assign(channelEvent, { channel });
        this.dispatchEvent(channelEvent);
        return;
      }
      case 'dcstate': {
        const channel = typeof event.dcid === 'number' ? this.channels.get(event.dcid) : undefined;
        const state = event.state;
        if (!channel || (state !== 'open' && state !== 'closing' && state !== 'closed')) return;
        channel.setState(state);
        if (state === 'closed') {
          this.channels.delete(event.dcid as number);
          this.openChannels.delete(channel);
        }
        return;
      }
      case 'dcmessage': {
        const channel = typeof event.dcid === 'number' ? this.channels.get(event.dcid) : undefined;
        if (channel && typeof event.text === 'string') channel.deliver(event.text);
        return;
      }
      case 'dcbuffered': {
        const channel = typeof event.dcid === 'number' ? this.channels.get(event.dcid) : undefined;
        if (channel && typeof event.amount === 'number') channel.setBuffered(event.amount);
        return;
      }
      case 'keyframe': {
        if (typeof event.tid === 'number') this.byTid.get(event.tid)?.sender.requestKeyFrame();
        return;
      }
      case 'dcerror': {
        const channel = typeof event.dcid === 'number' ? this.channels.get(event.dcid) : undefined;
        channel?.dispatchEvent(new Event('error'));
        return;
      }
      default:
        if (event.ev === 'error') console.warn('[media] service:', event.error);
    }
  }

  private applyStates(event: ServiceEvent): void {
    const changes: string[] = [];
    if (typeof event.iceGathering === 'string' && GATHERING_STATES.has(event.iceGathering) && event.iceGathering !== this.iceGatheringState) {
      this.iceGatheringState = event.iceGathering as RTCIceGatheringState;
      changes.push('icegatheringstatechange');
    }
    if (typeof event.iceConnection === 'string' && ICE_STATES.has(event.iceConnection) && event.iceConnection !== this.iceConnectionState) {
      this.iceConnectionState = event.iceConnection as RTCIceConnectionState;
      changes.push('iceconnectionstatechange');
    }
    if (typeof event.connection === 'string' && CONNECTION_STATES.has(event.connection) && event.connection !== this.connectionState) {
      this.connectionState = event.connection as RTCPeerConnectionState;
      changes.push('connectionstatechange');
    }
    for (const name of changes) {
      this.dispatchEvent(new Event(name));
      if (name === 'icegatheringstatechange' && this.iceGatheringState === 'complete') {
        const done = new Event('icecandidate') as Event & Record<string, unknown>;
        Object.assign(done, { candidate: null, url: null });
        this.dispatchEvent(done);
      }
    }
  }

  private onServiceFrame(kind: number, id: number, payload: Uint8Array): void {
    if (this.closed) return;
    if (kind === FRAME_AUDIO_IN) {
      const transceiver = this.byTid.get(id);
      if (!transceiver || payload.byteLength < 2) return;
      const aligned = payload.byteOffset % 2 === 0 ? payload : payload.slice();
      transceiver.receiver.pushAudio(new Int16Array(aligned.buffer, aligned.byteOffset, aligned.byteLength >> 1));
    } else if (kind === FRAME_VIDEO_IN) {
      this.byTid.get(id)?.receiver.pushVideo(payload);
    } else if (kind === FRAME_DATA_IN) {
      this.channels.get(id)?.deliver(payload);
    }
  }

  /** The media service went away: the connection has failed, as a dead peer's would. */
  private onLinkLost(reason: string): void {
    if (this.closed) return;
    console.warn('[media] peer connection lost:', reason);
    for (const transceiver of this.transceivers) transceiver.sender.stop();
    for (const channel of this.openChannels) channel.setState('closed');
    this.openChannels.clear();
    this.applyStates({ ev: 'state', iceConnection: 'failed', connection: 'failed' });
  }
}
defineHandlers(PeerConnection, [
  'icecandidate',
  'icecandidateerror',
  'iceconnectionstatechange',
  'icegatheringstatechange',
  'connectionstatechange',
  'signalingstatechange',
  'negotiationneeded',
  'track',
  'datachannel',
]);
