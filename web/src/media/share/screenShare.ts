import { AudioPresets, type LocalTrackPublication, type LocalVideoTrack, type Participant, type TrackPublishOptions, Track, VideoPreset } from 'livekit-client';
import { createApi } from '../../api';
import { desktopCall, desktopListen, desktopResult, hasDesktopMember } from '../../lib/desktop';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import type { MediaCapability } from '../sessionRules';
import type { MediaCoreStore } from '../session';
import { initialMonitorState, MONITOR_PERIOD_MS, monitorTick, pickOutbound, PROBE_PERIOD_MS, type MonitorState, type Sample } from './shareAdaptation';
import { audioStatusOf, tagsOf, widthFor } from './shareCapture';
import { chooseCodec, contentHintFor, sendCodecs, senderEncodings, shareBitrate, shareTarget, shareVideoTrackName, simulcastLayers, simulcastWanted, type SenderEncoding, type ShareTarget } from './shareRules';
import { logVoiceDebug } from '../../lib/voiceDebug';

// Publishing a screen share into the media session: the video with its
// encoding, codec and layers, the share's audio, a source switch by track
// replacement, the native publisher where the desktop has one, the list of
// who watches, and the monitors that adapt a running share.

export const WATCH_TOPIC = 'vantoria:screen-share-watch';
const AUDIO_NAME_PREFIX = 'vantoria:screen-share-audio:';
const SHARE_STREAM = 'screen_share';
const RELEASE_TIMEOUT_MS = 5_000;

type Get = () => MediaCoreStore;
type Set = (partial: Partial<MediaCoreStore> | ((s: MediaCoreStore) => Partial<MediaCoreStore>)) => void;

export interface ShareLinks {
  playSound: (name: string, settingKey: string) => void;
  /** The name and avatar the voice roster knows for a member. */
  voiceMember: (id: string) => { username: string; avatar: string | null; accountType: string | null } | null;
}

export interface NativeShareOptions {
  sourceId: string;
  captureMode?: string;
  presetOverride?: string;
}

export interface NativeDeviceShareOptions {
  deviceId: string;
  deviceLabel?: string;
  devicePath?: string | null;
  audioDeviceId?: string | null;
  audioDeviceLabel?: string;
  presetOverride?: string;
}

interface Published {
  publication: LocalTrackPublication;
  track: MediaStreamTrack;
  target: ShareTarget;
}

interface IngressRelease {
  serverUrl: string;
  context: 'voice' | 'theater';
  channelId: string;
  ingressId: string;
}

// Test builds only: a benchmark weighs what the monitors cost by switching
// them off, and tells their ticks from the page's other work by these measures.
const TEST_HOOKS = import.meta.env.VITE_VANTORIA_TEST_HOOKS === '1';
const monitorsSwitchedOff = () => TEST_HOOKS && typeof window !== 'undefined' && window.__vantoriaShareMonitors === 'off';
const monitorsHoldChanges = () => TEST_HOOKS && typeof window !== 'undefined' && window.__vantoriaShareMonitors === 'hold';
const measureTick = (name: string, start: number) => {
  if (TEST_HOOKS) performance.measure(name, { start, end: performance.now() });
};

declare global {
  interface Window {
    /**
     * Browser tests' build only: "off", a share started now runs without its sender monitor and capture probe; "hold",
     * the monitor reads and decides as ever but changes nothing (fps, size and sender parameters stay as published).
     */
    __vantoriaShareMonitors?: 'off' | 'hold';
  }
}

const record = (x: unknown): Record<string, unknown> => (typeof x === 'object' && x !== null && !Array.isArray(x) ? (x as Record<string, unknown>) : {});
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** A viewer message from the data channel, or null when it does not parse or lacks its fields. */
export function readWatchMessage(payload: Uint8Array):
  | { type: 'watch'; targetUserId: string; watching: boolean }
  | { type: 'snapshot'; targetUserId: string; viewers: string[] }
  | null {
  let data: Record<string, unknown>;
  try {
    data = record(JSON.parse(new TextDecoder().decode(payload)));
  } catch {
    return null;
  }
  if (typeof data.targetUserId !== 'string' || !data.targetUserId) return null;
  if (data.type === 'screen-share-watch' && typeof data.watching === 'boolean') return { type: 'watch', targetUserId: data.targetUserId, watching: data.watching };
  if (data.type === 'screen-share-watchers-snapshot' && Array.isArray(data.viewers)) {
    const ids: string[] = [];
    for (const v of data.viewers) {
      const r = record(v);
      if (typeof r.id === 'string' && typeof r.username === 'string' && r.id !== data.targetUserId && !ids.includes(r.id)) ids.push(r.id);
    }
    return { type: 'snapshot', targetUserId: data.targetUserId, viewers: ids };
  }
  return null;
}

export function createScreenShare(get: Get, set: Set, links: ShareLinks) {
  let video: Published | null = null;
  let audioPublications: LocalTrackPublication[] = [];
  let publishedTracks: MediaStreamTrack[] = [];
  let nativePublisherId: string | null = null;
  let ingress: IngressRelease | null = null;
  let stopMonitors: () => void = () => {};
  let unlistenNative: () => void = () => {};

  const selfId = () => get().activeSession?.identity ?? get().activeSession?.room.localParticipant.identity ?? null;

  // ---------------------------------------------------------------- viewers

  const sendSnapshot = async () => {
    const session = get().activeSession;
    const self = selfId();
    if (!session || !self) return;
    const viewers = (get().screenShareViewersByUser[self] ?? [])
      .filter((id) => id !== self)
      .map((id) => {
        const known = links.voiceMember(id);
        return { id, username: known?.username || id, avatar: known?.avatar ?? null, ...(known?.accountType === 'central' || known?.accountType === 'local' ? { accountType: known.accountType } : {}) };
      });
    const data = new TextEncoder().encode(JSON.stringify({ type: 'screen-share-watchers-snapshot', targetUserId: self, viewers }));
    await session.room.localParticipant.publishData(data, { reliable: true, topic: WATCH_TOPIC }).catch(() => {});
  };

  const onWatchData = (payload: Uint8Array, from: Participant) => {
    const message = readWatchMessage(payload);
    if (!message) return;
    const self = selfId();
    if (message.type === 'snapshot') {
      // only the sharer speaks for its own viewers
      if (from.identity !== message.targetUserId) return;
      set((s) => ({ screenShareViewersByUser: withList(s.screenShareViewersByUser, message.targetUserId, message.viewers) }));
      return;
    }
    const before = get().screenShareViewersByUser[message.targetUserId] ?? [];
    const had = before.includes(from.identity);
    const after = message.watching ? (had ? before : [...before, from.identity]) : before.filter((id) => id !== from.identity);
    set((s) => ({ screenShareViewersByUser: withList(s.screenShareViewersByUser, message.targetUserId, after) }));
    if (message.targetUserId === self) {
      if (had !== message.watching) links.playSound(message.watching ? 'screenshare-user-join' : 'screenshare-user-left', message.watching ? 'soundScreenshareUserJoin' : 'soundScreenshareUserLeft');
      void sendSnapshot();
    }
  };

  const onParticipantConnected = () => {
    if (get().isScreenShareEnabled) void sendSnapshot();
  };

  // ---------------------------------------------------------------- sender parameters and monitors

  const applySenderParameters = async (ceiling: number) => {
    const current = video;
    const sender = (current?.publication.track as LocalVideoTrack | undefined)?.sender;
    if (!current || !sender) return;
    try {
      const params = sender.getParameters();
      params.encodings = senderEncodings((params.encodings ?? []) as SenderEncoding[], {
        ceiling,
        fps: current.target.fps,
        sourceHeight: current.track.getSettings().height ?? null,
        targetHeight: current.target.height,
      }) as RTCRtpEncodingParameters[];
      (params as RTCRtpSendParameters & { degradationPreference?: string }).degradationPreference = useSettingsStore.getState().screenshareDegradationPreference;
      await sender.setParameters(params);
    } catch (error) {
      logVoiceDebug('livekit', 'screen share sender parameters failed', { error: errorText(error) }, 'warn');
    }
  };

  const startMonitors = () => {
    stopMonitors();
    const current = video;
    if (!current || monitorsSwitchedOff()) return;
    const track = current.track;
    const tags = tagsOf(track);
    const settings = track.getSettings();
    let state: MonitorState = initialMonitorState(current.target.encoding.maxBitrate, settings.width ?? null, settings.height ?? null);
    let previous: { bytes: number; at: number } | null = null;
    let running = true;
    let busy = false;

    const tick = async () => {
      if (!running || busy || video !== current) return;
      busy = true;
      const begun = performance.now();
      try {
        const sample = await readSample(current, previous);
        if (!sample || !running || video !== current) return;
        previous = sample.bytes;
        const result = monitorTick(sample.sample, state, { ...tags, targetHeight: current.target.height, targetFps: current.target.fps });
        if (monitorsHoldChanges()) result.changes = { reapply: null, frameRate: null, size: null };
        state = result.state;
        if (result.changes.frameRate !== null) {
          const fps = result.changes.frameRate;
          await track.applyConstraints({ frameRate: { ideal: fps, max: fps } }).catch((e: unknown) => logVoiceDebug('livekit', 'screen share frame rate change failed', { error: errorText(e) }, 'warn'));
        }
        if (result.changes.size) {
          const { maxWidth, maxHeight } = result.changes.size;
          await track.applyConstraints({ width: { max: maxWidth }, height: { max: maxHeight } }).catch((e: unknown) => logVoiceDebug('livekit', 'screen share size change failed', { error: errorText(e) }, 'warn'));
        }
        if (result.changes.reapply !== null) await applySenderParameters(result.changes.reapply);
        logVoiceDebug('livekit', 'screen share sender stats', { ...sample.sample, ceiling: state.ceiling, appliedFps: state.appliedFps, scaled: state.scaled, findings: result.findings });
        if (result.warning) logVoiceDebug('livekit', result.warning, { targetKbps: sample.sample.targetKbps }, 'warn');
      } catch (error) {
        logVoiceDebug('livekit', 'screen share stats unavailable', { error: errorText(error) }, 'debug');
      } finally {
        busy = false;
        measureTick('vantoria:share-monitor-tick', begun);
      }
    };
    const monitor = setInterval(() => void tick(), MONITOR_PERIOD_MS);
    const probe = startCaptureProbe(track, current.target.fps);
    stopMonitors = () => {
      running = false;
      clearInterval(monitor);
      probe();
      stopMonitors = () => {};
    };
  };

  // ---------------------------------------------------------------- publishing

  const unpublishAudio = async (reason: string) => {
    const session = get().activeSession;
    for (const publication of audioPublications) {
      const track = publication.track?.mediaStreamTrack;
      if (session && publication.track) await session.room.localParticipant.unpublishTrack(publication.track, false).catch(() => {});
      logVoiceDebug('livekit', 'screen share audio unpublished', { reason, track: track?.id });
    }
    audioPublications = [];
  };

  const publishAudio = async (stream: MediaStream) => {
    const session = get().activeSession;
    if (!session) return;
    const mode = audioStatusOf(stream).mode === 'app' ? 'app' : 'system';
    for (const track of stream.getAudioTracks()) {
      const publication = await session.room.localParticipant.publishTrack(track, {
        source: Track.Source.ScreenShareAudio,
        stream: SHARE_STREAM,
        name: `${AUDIO_NAME_PREFIX}${mode}`,
        audioPreset: AudioPresets.musicHighQualityStereo,
        forceStereo: true,
        dtx: false,
        red: false,
      });
      audioPublications.push(publication);
    }
  };

  const publishOptions = (target: ShareTarget, codec: string, sourceKind: string | null): TrackPublishOptions => {
    const settings = useSettingsStore.getState();
    const simulcast = simulcastWanted(settings.screenShareSimulcastEnabled, sourceKind);
    const encoding = { maxBitrate: target.encoding.maxBitrate, maxFramerate: target.encoding.maxFramerate, priority: 'high' as const };
    return {
      source: Track.Source.ScreenShare,
      stream: SHARE_STREAM,
      name: shareVideoTrackName(target.height, target.fps),
      videoEncoding: encoding,
      screenShareEncoding: encoding,
      backupCodec: false,
      videoCodec: codec as TrackPublishOptions['videoCodec'],
      scalabilityMode: undefined,
      degradationPreference: settings.screenshareDegradationPreference,
      simulcast,
      ...(simulcast
        ? { screenShareSimulcastLayers: simulcastLayers(target.height, target.fps, target.encoding.maxBitrate).map((l) => new VideoPreset(l.width, l.height, l.maxBitrate, l.maxFramerate, l.priority)) }
        : {}),
    };
  };

  const chooseFor = (track: MediaStreamTrack | null, presetOverride?: string) => {
    const settings = useSettingsStore.getState();
    const tags = tagsOf(track);
    const codecs = typeof RTCRtpSender !== 'undefined' && typeof RTCRtpSender.getCapabilities === 'function' ? (RTCRtpSender.getCapabilities('video')?.codecs.map((c) => c.mimeType) ?? null) : null;
    const choice = chooseCodec(settings.screenshareCodecPreference, sendCodecs(codecs), { hardwareEncoding: settings.screenShareHardwareEncoding, nativeCapture: tags.nativeCapture, sourceKind: tags.sourceKind });
    logVoiceDebug('livekit', 'screen share codec', { codec: choice.codec, reason: choice.reason, sourceKind: tags.sourceKind });
    const target = shareTarget(settings.screenshareResolution, settings.screenshareFps, presetOverride ?? settings.screenshareQualityPreset, choice.codec);
    return { choice, target, tags };
  };

  const vp8Notice = (codec: string, sourceKind: string | null) => {
    const settings = useSettingsStore.getState();
    if (!hasDesktopMember('setScreenShareVideoEncoding') || !settings.screenShareHardwareEncoding || codec !== 'vp8') return;
    const ui = useUIStore.getState();
    if (ui.activeModal === 'screenShareVp8Fallback') return;
    ui.openModal('screenShareVp8Fallback', { encoderBackend: settings.screenShareEncoderBackend, sourceKind });
  };

  const stopTracks = (tracks: MediaStreamTrack[]) => {
    for (const t of tracks) t.stop();
  };

  const startScreenShare = async (stream?: MediaStream | null, preset?: string): Promise<void> => {
    const session = get().activeSession;
    if (!session) return;
    const room = session.room;
    if (!stream) {
      await stopScreenShare();
      const { choice, target } = chooseFor(null, preset);
      const settings = useSettingsStore.getState();
      const publication = await room.localParticipant.setScreenShareEnabled(
        true,
        { audio: settings.screenshareAudio, resolution: { width: widthFor(target.height), height: target.height, frameRate: target.fps } },
        publishOptions(target, choice.codec, null),
      );
      const track = publication?.track?.mediaStreamTrack;
      if (publication && track) {
        video = { publication, track, target };
        set({ isScreenShareEnabled: true, localScreenShareStream: null });
        void sendSnapshot();
        startMonitors();
      }
      return;
    }
    const track = stream.getVideoTracks()[0];
    if (!track) {
      set({ error: 'Screen share stream has no video track.' });
      throw new Error('Screen share stream has no video track.');
    }
    const { choice, target, tags } = chooseFor(track, preset);
    track.contentHint = contentHintFor(target.fps);
    if (video) {
      // a switch of source: the published video takes the new track
      const old = publishedTracks;
      await video.publication.track?.replaceTrack(track, true);
      video = { ...video, track, target };
      await applySenderParameters(target.encoding.maxBitrate);
      await unpublishAudio('screen-share-source-switch');
      await publishAudio(stream);
      publishedTracks = stream.getTracks();
      stopTracks(old.filter((t) => !publishedTracks.includes(t)));
      set({ isScreenShareEnabled: true, localScreenShareStream: stream });
      void sendSnapshot();
      startMonitors();
      return;
    }
    await stopScreenShare();
    const publication = await room.localParticipant.publishTrack(track, publishOptions(target, choice.codec, tags.sourceKind));
    if (get().activeSession?.key !== session.key) {
      await room.localParticipant.unpublishTrack(track).catch(() => {});
      return;
    }
    video = { publication, track, target };
    publishedTracks = stream.getTracks();
    vp8Notice(choice.codec, tags.sourceKind);
    await applySenderParameters(target.encoding.maxBitrate);
    await publishAudio(stream);
    set({ isScreenShareEnabled: true, localScreenShareStream: stream });
    void sendSnapshot();
    startMonitors();
  };

  // ---------------------------------------------------------------- the native publisher

  const releaseIngress = async (reason: string) => {
    const release = ingress;
    ingress = null;
    if (!release) return;
    try {
      const { data } = await createApi(release.serverUrl).post(
        '/api/media/ingress/whip/release',
        { context: release.context, channelId: release.channelId, ingressId: release.ingressId },
        { timeout: RELEASE_TIMEOUT_MS },
      );
      logVoiceDebug('livekit', 'ingress released', { reason, ok: record(data).ok === true, deleted: record(data).deleted });
    } catch (error) {
      logVoiceDebug('livekit', 'ingress release failed', { reason, error: errorText(error) }, 'warn');
    }
  };

  const requestIngress = async (serverUrl: string, channelId: string, videoInfo: { height: number; fps: number; bitrate: number; simulcast: boolean }) => {
    try {
      const { data } = await createApi(serverUrl).post('/api/media/ingress/whip', { context: 'voice', channelId, video: videoInfo });
      const reply = record(data);
      const whip = record(reply.whip);
      const ingressId = record(reply.ingress).ingressId;
      if (reply.ok !== true || typeof whip.url !== 'string' || typeof whip.streamKey !== 'string') return null;
      return { url: whip.url, streamKey: whip.streamKey, ingressId: typeof ingressId === 'string' ? ingressId : null };
    } catch (error) {
      const e = error as { message?: string; code?: string; response?: { status?: number; data?: unknown } };
      // the reply body may carry the stream key: only its status and code are logged
      logVoiceDebug('livekit', 'ingress request failed', { message: e.message, code: e.code, status: e.response?.status }, 'warn');
      return null;
    }
  };

  const nativeReady = async (): Promise<{ serverUrl: string; channelId: string; capability: MediaCapability } | null> => {
    const session = get().activeSession;
    const settings = useSettingsStore.getState();
    if (!session?.channelId || !settings.screenShareNativeWhipEnabled || !settings.screenShareHardwareEncoding) return null;
    if (!hasDesktopMember('startNativeWhipPublisher') || !hasDesktopMember('getNativeWhipPublisherSupport')) return null;
    const capability = get().capabilityByServer[session.serverUrl] ?? (await get().probeSelfHostCapability(session.serverUrl));
    const ingressInfo = record(capability?.ingress);
    const whip = ingressInfo.whip;
    if (!capability || whip === undefined || whip === null || whip === false) return null;
    const support = record(await desktopCall('getNativeWhipPublisherSupport', { forceRefresh: false }));
    if (support.ok !== true) {
      logVoiceDebug('livekit', 'native publisher declined', { reason: support.reason ?? 'unsupported' });
      return null;
    }
    return { serverUrl: session.serverUrl, channelId: session.channelId, capability };
  };

  const runNative = async (ready: { serverUrl: string; channelId: string; capability: MediaCapability }, start: Record<string, unknown>, height: number, fps: number, bitrate: number, simulcast: boolean) => {
    const whip = await requestIngress(ready.serverUrl, ready.channelId, { height, fps, bitrate, simulcast });
    if (!whip) return false;
    if (whip.ingressId) ingress = { serverUrl: ready.serverUrl, context: 'voice', channelId: ready.channelId, ingressId: whip.ingressId };
    let reply: Record<string, unknown>;
    try {
      reply = record(await desktopResult('startNativeWhipPublisher', { ...start, whip: { url: whip.url, streamKey: whip.streamKey } }));
    } catch (error) {
      reply = { ok: false, error: errorText(error) };
    }
    if (reply.ok !== true) {
      await releaseIngress('publisher-start-failed');
      return false;
    }
    nativePublisherId = typeof reply.publisherId === 'string' ? reply.publisherId : '';
    unlistenNative();
    unlistenNative = desktopListen('onNativeWhipPublisherStopped', (payload) => {
      const p = record(payload);
      if (p.publisherId !== nativePublisherId) return logVoiceDebug('livekit', 'native publisher stopped (other)', { publisherId: p.publisherId });
      nativePublisherId = null;
      void releaseIngress('publisher-exit');
      stopMonitors();
      set({ isScreenShareEnabled: false });
    });
    set({ isScreenShareEnabled: true, localScreenShareStream: null });
    void sendSnapshot();
    return true;
  };

  const nativeNumbers = (ready: { capability: MediaCapability }, presetOverride?: string) => {
    const settings = useSettingsStore.getState();
    const max = record(ready.capability.ingress).maxHeight;
    const height = typeof max === 'number' && max > 0 ? Math.min(settings.screenshareResolution, max) : settings.screenshareResolution;
    const fps = settings.screenshareFps;
    const preset = presetOverride ?? settings.screenshareQualityPreset;
    return { height, fps, preset, bitrate: shareBitrate(preset, height, fps), settings };
  };

  const startNativeScreenShare = async ({ sourceId, captureMode, presetOverride }: NativeShareOptions): Promise<boolean> => {
    const mode = sourceId.startsWith('screen:') ? 'monitor-dxgi' : sourceId.startsWith('window:') && captureMode === 'window-wgc' ? 'window-wgc' : null;
    if (!mode) {
      logVoiceDebug('livekit', 'native publisher declined', { reason: 'source-mode-mismatch' });
      return false;
    }
    const ready = await nativeReady();
    if (!ready) return false;
    await stopScreenShare();
    const { height, fps, preset, bitrate, settings } = nativeNumbers(ready, presetOverride);
    return runNative(
      ready,
      {
        sourceId,
        captureMode: mode,
        fps,
        height,
        bitrate,
        preset,
        h264Profile: settings.screenShareNativeProfile,
        ...(settings.screenShareVideoEncoder ? { videoEncoder: settings.screenShareVideoEncoder } : {}),
        includeAudio: settings.screenshareAudio,
      },
      height,
      fps,
      bitrate,
      settings.screenShareNativeWhipSimulcastEnabled,
    );
  };

  const startNativeDeviceShare = async (o: NativeDeviceShareOptions): Promise<boolean> => {
    if (!o.deviceLabel?.trim()) return false;
    const ready = await nativeReady();
    if (!ready) return false;
    await stopScreenShare();
    const { height, fps, preset, bitrate, settings } = nativeNumbers(ready, o.presetOverride);
    return runNative(
      ready,
      {
        sourceId: `device:${o.deviceId}`,
        sourceName: o.deviceLabel,
        deviceLabel: o.deviceLabel,
        devicePath: o.devicePath ?? null,
        audioDeviceLabel: o.audioDeviceLabel,
        captureMode: 'device-dshow',
        width: widthFor(height),
        height,
        fps,
        bitrate,
        preset,
        h264Profile: settings.screenShareNativeProfile,
        ...(settings.screenShareVideoEncoder ? { videoEncoder: settings.screenShareVideoEncoder } : {}),
        includeAudio: settings.screenshareAudio,
      },
      height,
      fps,
      bitrate,
      false,
    );
  };

  // ---------------------------------------------------------------- stopping

  const forget = () => {
    stopMonitors();
    video = null;
    audioPublications = [];
    publishedTracks = [];
  };

  const stopScreenShare = async (): Promise<void> => {
    if (nativePublisherId !== null) {
      const id = nativePublisherId;
      nativePublisherId = null;
      unlistenNative();
      await desktopCall('stopNativeWhipPublisher', id);
      await releaseIngress('screen-share-stop');
    }
    const session = get().activeSession;
    if (!session) {
      stopTracks(publishedTracks);
      forget();
      set({ isScreenShareEnabled: false, localScreenShareStream: null, screenShareViewersByUser: {} });
      return;
    }
    const tracks = publishedTracks;
    const hadVideo = video !== null;
    if (tracks.length > 0 || hadVideo) {
      await unpublishAudio('screen-share-stop');
      if (video?.publication.track) await session.room.localParticipant.unpublishTrack(video.publication.track, true).catch(() => {});
      stopTracks(tracks);
    } else if (get().isScreenShareEnabled) {
      await session.room.localParticipant.setScreenShareEnabled(false).catch(() => {});
    }
    forget();
    const self = selfId();
    set((s) => ({
      isScreenShareEnabled: false,
      localScreenShareStream: null,
      screenShareViewersByUser: self ? withList(s.screenShareViewersByUser, self, []) : s.screenShareViewersByUser,
    }));
  };

  /** The session ended: every share record goes, the tracks are stopped. */
  const dropAll = () => {
    if (nativePublisherId !== null) {
      void desktopCall('stopNativeWhipPublisher', nativePublisherId);
      nativePublisherId = null;
      unlistenNative();
      void releaseIngress('clear-active-screen-share');
    }
    stopTracks(publishedTracks);
    forget();
  };

  return { startScreenShare, stopScreenShare, startNativeScreenShare, startNativeDeviceShare, onWatchData, onParticipantConnected, sendSnapshot, dropAll };
}

function withList(map: Record<string, string[]>, key: string, list: string[]): Record<string, string[]> {
  const next = { ...map };
  if (list.length === 0) delete next[key];
  else next[key] = list;
  return next;
}

// ---------------------------------------------------------------- statistics

interface StatsEntry {
  type: string;
  id: string;
  [key: string]: unknown;
}

const num = (x: unknown): number | null => (typeof x === 'number' && Number.isFinite(x) ? x : null);

/** One sample of the share's sender, or null when its statistics cannot be read. */
async function readSample(current: Published, previous: { bytes: number; at: number } | null): Promise<{ sample: Sample; bytes: { bytes: number; at: number } } | null> {
  const lkTrack = current.publication.track as LocalVideoTrack | undefined;
  const sender = lkTrack?.sender;
  if (!sender) return null;
  const report = await sender.getStats();
  const entries: StatsEntry[] = [];
  report.forEach((e: StatsEntry) => entries.push(e));
  const outbound = pickOutbound(entries.filter((e) => e.type === 'outbound-rtp' && (e.kind === 'video' || e.mediaType === 'video')) as Array<StatsEntry & { active?: boolean; frameHeight?: number }>);
  if (!outbound) return null;
  const byId = (id: unknown) => entries.find((e) => e.id === id);
  const remote = entries.find((e) => e.type === 'remote-inbound-rtp' && e.localId === outbound.id);
  const pair = entries.find((e) => e.type === 'candidate-pair' && (e.nominated === true || e.selected === true) && e.state === 'succeeded');
  const source = byId(outbound.mediaSourceId);
  const codec = byId(outbound.codecId);
  const now = performance.now();
  const bytes = num(outbound.bytesSent) ?? 0;
  const seconds = previous ? Math.max(0.001, (now - previous.at) / 1000) : 5;
  const sentBytes = previous ? bytes - previous.bytes : bytes;
  const target = num(outbound.targetBitrate);
  const packets = num(outbound.packetsSent) ?? 0;
  const sample: Sample = {
    sentFps: num(outbound.framesPerSecond),
    limitation: typeof outbound.qualityLimitationReason === 'string' ? outbound.qualityLimitationReason : 'none',
    targetKbps: target === null ? null : target / 1000,
    actualKbps: (sentBytes * 8) / seconds / 1000,
    sourceFps: num(source?.framesPerSecond) ?? num(current.track.getSettings().frameRate),
    captureSettingsFps: num(current.track.getSettings().frameRate),
    availableKbps: num(pair?.availableOutgoingBitrate) === null ? null : num(pair?.availableOutgoingBitrate)! / 1000,
    captureHeight: num(current.track.getSettings().height),
    trackLive: current.track.readyState === 'live',
    anyEncodingInactive: (sender.getParameters().encodings ?? []).some((e) => e.active === false),
    framesEncoded: num(outbound.framesEncoded),
    sourceFrames: num(source?.frames),
    retransmitRatio: packets > 0 ? (num(outbound.retransmittedPacketsSent) ?? 0) / packets : null,
    lossRatio: num(remote?.fractionLost),
    pliCount: num(outbound.pliCount),
    nackCount: num(outbound.nackCount),
    encoderImplementation: typeof outbound.encoderImplementation === 'string' ? outbound.encoderImplementation : null,
    powerEfficient: typeof outbound.powerEfficientEncoder === 'boolean' ? outbound.powerEfficientEncoder : null,
  };
  if (codec && typeof codec.mimeType === 'string') (sample as Sample & { codec?: string }).codec = codec.mimeType;
  return { sample, bytes: { bytes, at: now } };
}

/** How long of each probe period the hidden element plays the capture and counts its frames. */
export const PROBE_WINDOW_MS = 1_000;

/**
 * Every 5 s while sharing: the frame rates a hidden muted element sees of the capture over a one-second window
 * (log only). The element plays only during its window: drawing a 1080p60 capture the whole share long cost
 * the sharer more than the monitors themselves.
 */
function startCaptureProbe(track: MediaStreamTrack, targetFps: number): () => void {
  if (typeof document === 'undefined') return () => {};
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.hidden = true;
  video.dataset.vantoriaShareProbe = 'true';
  video.srcObject = new MediaStream([track]);
  document.body.appendChild(video);
  const el = video as HTMLVideoElement & { requestVideoFrameCallback?: (cb: (now: number, meta: { presentedFrames?: number }) => void) => number };
  let running = true;
  let windows = 0;
  let windowTimer: ReturnType<typeof setTimeout> | undefined;
  const decodedFrames = () => video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0;
  const report = (now: number, rates: { callbackFps: number; presentedFps: number; decodedFps: number }) => {
    logVoiceDebug('livekit', 'screen share capture probe', { ...rates, belowTarget: rates.callbackFps < 0.8 * targetFps });
    measureTick('vantoria:share-probe-tick', now);
  };
  const rate = (frames: number, seconds: number) => Math.round((frames / seconds) * 10) / 10;
  const sample = () => {
    // a callback of an earlier window still waiting for a frame counts nothing in this one
    const id = ++windows;
    const live = () => running && id === windows && !video.paused;
    // counted from the window's first frame, so the start of playback is not taken for a slow capture
    let first: { at: number; presented: number; decoded: number } | null = null;
    let callbacks = 0;
    let presented = 0;
    const count = (_now: number, meta: { presentedFrames?: number }) => {
      if (!live()) return;
      callbacks += 1;
      presented = meta.presentedFrames ?? presented;
      el.requestVideoFrameCallback?.(count);
    };
    const finish = () => {
      const now = performance.now();
      video.pause();
      if (!running || !first) return;
      const seconds = (now - first.at) / 1000;
      report(now, { callbackFps: rate(callbacks, seconds), presentedFps: rate(presented - first.presented, seconds), decodedFps: rate(decodedFrames() - first.decoded, seconds) });
    };
    const begin = (now: number, meta: { presentedFrames?: number }) => {
      if (!live()) return;
      clearTimeout(windowTimer);
      presented = meta.presentedFrames ?? 0;
      first = { at: now, presented, decoded: decodedFrames() };
      el.requestVideoFrameCallback?.(count);
      windowTimer = setTimeout(finish, PROBE_WINDOW_MS);
    };
    el.requestVideoFrameCallback?.(begin);
    void video.play().catch(() => {});
    // a capture that gives no frame for a whole window is reported as stalled
    windowTimer = setTimeout(() => {
      video.pause();
      if (running) report(performance.now(), { callbackFps: 0, presentedFps: 0, decodedFps: 0 });
    }, PROBE_WINDOW_MS);
  };
  const timer = setInterval(sample, PROBE_PERIOD_MS);
  return () => {
    running = false;
    clearInterval(timer);
    clearTimeout(windowTimer);
    video.pause();
    video.srcObject = null;
    video.remove();
  };
}

/** Every 5 s for a received screen share: the viewer's frame rates, drops, losses and freezes against the sharer's target (log only). */
export function startReceiverStats(track: { getRTCStatsReport: () => Promise<RTCStatsReport | undefined> }, sharer: string, target: { height: number; fps: number } | null): () => void {
  let previous: { at: number; decoded: number; received: number } | null = null;
  const timer = setInterval(() => {
    void track
      .getRTCStatsReport()
      .then((report) => {
        if (!report) return;
        let inbound: StatsEntry | null = null;
        report.forEach((e: StatsEntry) => {
          if (e.type === 'inbound-rtp' && (e.kind === 'video' || e.mediaType === 'video')) inbound = e;
        });
        const entry = inbound as StatsEntry | null;
        if (!entry) return;
        const now = performance.now();
        const decoded = num(entry.framesDecoded) ?? 0;
        const received = num(entry.framesReceived) ?? 0;
        const seconds = previous ? (now - previous.at) / 1000 : null;
        logVoiceDebug('livekit', 'screen share receiver stats', {
          sharer,
          targetFps: target?.fps ?? null,
          targetHeight: target?.height ?? null,
          inboundFps: num(entry.framesPerSecond),
          decodedFps: seconds ? Math.round(((decoded - previous!.decoded) / seconds) * 10) / 10 : null,
          receivedFps: seconds ? Math.round(((received - previous!.received) / seconds) * 10) / 10 : null,
          framesDropped: num(entry.framesDropped),
          packetsLost: num(entry.packetsLost),
          freezeCount: num(entry.freezeCount),
          frameHeight: num(entry.frameHeight),
        });
        previous = { at: now, decoded, received };
      })
      .catch(() => {});
  }, PROBE_PERIOD_MS);
  return () => clearInterval(timer);
}
