import { create } from 'zustand';
import i18n from '../i18n';
import { desktopCall } from '../lib/desktop';
import { isPlainObject, readItem, removeItem, writeItem, writeJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { useUIStore } from './uiStore';

// The user's client settings: one record, kept whole in local storage under
// "vantoria.settings". Stored values are read through the same normalisation
// as the setters, so a damaged or hand-edited record can never hand a wrong
// type or an out-of-range value to the audio graph or to native commands.

export const SOUND_SWITCHES_ON = [
  'soundMessageInChannel', 'soundMessageInServer', 'soundMessageMention', 'soundMessageEveryone',
  'soundDMIncomingCall', 'soundDMOutgoingCall', 'soundDMMessageInCurrent', 'soundDMMessageFromOther',
  'soundVoiceDeafen', 'soundVoiceUndeafen', 'soundVoiceMute', 'soundVoiceUnmute',
  'soundVoicePTTActivate', 'soundVoicePTTDeactivate', 'soundVoiceUserJoined', 'soundVoiceUserLeft',
  'soundVoiceUserMoved', 'soundScreenshareGoLive', 'soundScreenshareUserJoin', 'soundScreenshareUserLeft',
  'soundScreenshareEnded', 'soundScreenshareStopped', 'soundRTCFailed', 'soundRTCReconnecting',
] as const;
export const SOUND_SWITCHES_OFF = [
  'soundUIButtonClick', 'soundHourlyBeep', 'soundAmbience', 'soundChannelCreated', 'soundCategoryCreated',
  'soundUploadingAttachment', 'soundTyping', 'soundSendMessage', 'soundChannelDeleted', 'soundCategoryDeleted',
  'soundDeletingMessage', 'soundEditingMessage',
] as const;
export const SOUND_SWITCHES = [...SOUND_SWITCHES_ON, ...SOUND_SWITCHES_OFF] as const;
export type SoundSwitch = (typeof SOUND_SWITCHES)[number];

export const VOICE_INPUT_MODES = ['voice_activity', 'push_to_talk'] as const;
export const SCREENSHARE_FPS = [24, 48, 60] as const;
export const SCREENSHARE_RESOLUTIONS = [720, 1080, 1440] as const;
export const DEGRADATION_PREFERENCES = ['maintain-framerate', 'maintain-resolution'] as const;
export const QUALITY_PRESETS = ['quality', 'efficiency', 'compressed'] as const;
export const CODEC_PREFERENCES = ['auto', 'vp8', 'h264', 'h265'] as const;
export const VIEWER_QUALITIES = ['auto', 'high', 'medium', 'low'] as const;
export const ENCODER_BACKENDS = ['auto', 'd3d11', 'vulkan'] as const;
export const DESKTOP_CAPTURE_MODES = ['auto', 'monitor-dxgi', 'window-wgc'] as const;
export const NATIVE_PROFILES = ['high', 'main', 'baseline', 'constrained-baseline'] as const;
export const VIDEO_ENCODERS = ['nvh264enc', 'amfh264enc', 'mfh264enc'] as const;
export const MOTION_INTENSITIES = ['snappy', 'middle', 'lively'] as const;
export const LANGUAGES = ['en', 'es'] as const;
export const UPDATE_CHANNEL_PATTERN = /^[a-z0-9][a-z0-9._-]{0,63}$/;

export type VoiceInputMode = (typeof VOICE_INPUT_MODES)[number];
export type ScreenshareFps = (typeof SCREENSHARE_FPS)[number];
export type ScreenshareResolution = (typeof SCREENSHARE_RESOLUTIONS)[number];
export type DegradationPreference = (typeof DEGRADATION_PREFERENCES)[number];
export type QualityPreset = (typeof QUALITY_PRESETS)[number];
export type CodecPreference = (typeof CODEC_PREFERENCES)[number];
export type ViewerQuality = (typeof VIEWER_QUALITIES)[number];
export type EncoderBackend = (typeof ENCODER_BACKENDS)[number];
export type DesktopCaptureMode = (typeof DESKTOP_CAPTURE_MODES)[number];
export type NativeProfile = (typeof NATIVE_PROFILES)[number];
export type VideoEncoder = (typeof VIDEO_ENCODERS)[number];
export type MotionIntensity = (typeof MOTION_INTENSITIES)[number];
export type Language = (typeof LANGUAGES)[number];
export type TimeFormat = '12' | '24';

type SoundSwitches = Record<SoundSwitch, boolean>;

export interface SettingsRecord extends SoundSwitches {
  playGifAvatars: boolean;
  showAvatarBackground: boolean;
  enableImageThumbnailing: boolean;
  emoteSizePx: number;
  voiceInputDeviceId: string | null;
  voiceInputMode: VoiceInputMode;
  voiceOutputDeviceId: string | null;
  voiceCallE2EEEnabled: boolean;
  reconnectToRealtimeChannels: boolean;
  voiceUserVolumes: Record<string, number>;
  screenshareFps: ScreenshareFps;
  screenshareResolution: ScreenshareResolution;
  screenshareAudio: boolean;
  screenshareDegradationPreference: DegradationPreference;
  screenshareQualityPreset: QualityPreset;
  screenshareCodecPreference: CodecPreference;
  screenShareViewerQuality: ViewerQuality;
  screenShareSimulcastEnabled: boolean;
  screenShareHardwareEncoding: boolean;
  screenShareEncoderBackend: EncoderBackend;
  screenShareDesktopCaptureMode: DesktopCaptureMode;
  screenShareNativeWhipEnabled: boolean;
  screenShareNativeProfile: NativeProfile;
  screenShareGpuId: string | null;
  screenShareVideoEncoder: VideoEncoder | null;
  screenShareNativeWhipSimulcastEnabled: boolean;
  screenshareWizardCompletedAt: number | null;
  voiceMuted: boolean;
  voiceDeafened: boolean;
  notificationsEnabled: boolean;
  soundVolumes: Record<string, number>;
  noiseGateEnabled: boolean;
  noiseGateThreshold: number;
  rnnoiseEnabled: boolean;
  obsOverlayEnabled: boolean;
  obsOverlayPort: number;
  obsOverlayShowNames: boolean;
  obsOverlayAvatarSize: number;
  obsOverlayGrayscaleWhenSilent: boolean;
  obsOverlayHideWhenSilent: boolean;
  obsOverlaySquareIcons: boolean;
  zibLabTextPreview: boolean;
  zibLabFullProfileButton: boolean;
  theme: string;
  motionIntensity: MotionIntensity;
  heavyAnimationsEnabled: boolean;
  language: Language;
  timeFormat: TimeFormat;
  streamerMode: boolean;
  streamerModeAutoDetect: boolean;
  streamerModeHidePI: boolean;
  streamerModeDisableSounds: boolean;
  debugServerStates: boolean;
  debugCallingStates: boolean;
  debugTheaterStates: boolean;
  debugUIHoverInspector: boolean;
  debugGameActivity: boolean;
  forceMobileViewOnDesktop: boolean;
  openOnStartup: boolean;
  minimizeToTray: boolean;
  openLinksInApp: boolean;
  gameActivityEnabled: boolean;
  devBuilds: boolean;
  updateChannel: string;
  voiceDebugConsoleEnabled: boolean;
}

const soundDefaults = Object.fromEntries([
  ...SOUND_SWITCHES_ON.map((k) => [k, true]),
  ...SOUND_SWITCHES_OFF.map((k) => [k, false]),
]) as SoundSwitches;

// Record order is the order of this literal.
export const DEFAULT_SETTINGS: Readonly<SettingsRecord> = Object.freeze({
  playGifAvatars: true,
  showAvatarBackground: true,
  enableImageThumbnailing: false,
  emoteSizePx: 128,
  voiceInputDeviceId: null,
  voiceInputMode: 'voice_activity',
  voiceOutputDeviceId: null,
  voiceCallE2EEEnabled: false,
  reconnectToRealtimeChannels: true,
  voiceUserVolumes: {},
  screenshareFps: 60,
  screenshareResolution: 720,
  screenshareAudio: true,
  screenshareDegradationPreference: 'maintain-framerate',
  screenshareQualityPreset: 'efficiency',
  screenshareCodecPreference: 'h264',
  screenShareViewerQuality: 'auto',
  screenShareSimulcastEnabled: true,
  screenShareHardwareEncoding: true,
  screenShareEncoderBackend: 'auto',
  screenShareDesktopCaptureMode: 'auto',
  screenShareNativeWhipEnabled: true,
  screenShareNativeProfile: 'high',
  screenShareGpuId: null,
  screenShareVideoEncoder: null,
  screenShareNativeWhipSimulcastEnabled: false,
  screenshareWizardCompletedAt: null,
  voiceMuted: false,
  voiceDeafened: false,
  notificationsEnabled: true,
  ...soundDefaults,
  soundVolumes: {},
  noiseGateEnabled: true,
  noiseGateThreshold: -40,
  rnnoiseEnabled: true,
  obsOverlayEnabled: false,
  obsOverlayPort: 42069,
  obsOverlayShowNames: true,
  obsOverlayAvatarSize: 64,
  obsOverlayGrayscaleWhenSilent: false,
  obsOverlayHideWhenSilent: false,
  obsOverlaySquareIcons: true,
  zibLabTextPreview: false,
  zibLabFullProfileButton: false,
  theme: 'dark-zib',
  motionIntensity: 'middle',
  heavyAnimationsEnabled: false,
  language: 'en',
  timeFormat: '12',
  streamerMode: false,
  streamerModeAutoDetect: false,
  streamerModeHidePI: false,
  streamerModeDisableSounds: false,
  debugServerStates: false,
  debugCallingStates: false,
  debugTheaterStates: false,
  debugUIHoverInspector: false,
  debugGameActivity: false,
  forceMobileViewOnDesktop: false,
  openOnStartup: false,
  minimizeToTray: false,
  openLinksInApp: false,
  gameActivityEnabled: false,
  devBuilds: false,
  updateChannel: 'latest',
  voiceDebugConsoleEnabled: false,
});

export const SETTINGS_FIELDS = Object.keys(DEFAULT_SETTINGS) as Array<keyof SettingsRecord>;

// ---- normalisation shared by the setters and the reader -------------------

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

function oneOf<T>(list: readonly T[], value: unknown, fallback: T): T {
  return list.includes(value as T) ? (value as T) : fallback;
}

export function normaliseLanguage(value: unknown): Language {
  return oneOf(LANGUAGES, value, 'en');
}

export function normaliseTimeFormat(value: unknown): TimeFormat {
  return value === 24 || value === '24' || value === '24h' || value === '24-hour' ? '24' : '12';
}

/** The trimmed, lower-cased channel id when it is valid, else null. */
export function normaliseUpdateChannel(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const id = value.trim().toLowerCase();
  return UPDATE_CHANNEL_PATTERN.test(id) ? id : null;
}

export function clampUserVolume(value: number): number {
  return clamp(Math.round(value), 0, 300);
}

/** Entries with a non-empty key and a finite value, rounded into 0-300; 50 (the default) is dropped. */
export function cleanVoiceUserVolumes(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isPlainObject(value)) return out;
  for (const [key, raw] of Object.entries(value)) {
    if (!key.trim() || !isFiniteNumber(raw)) continue;
    const volume = clampUserVolume(raw);
    if (volume !== 50) out[key] = volume;
  }
  return out;
}

export function clampSoundVolume(value: number): number {
  return clamp(value, 0, 100);
}

function cleanSoundVolumes(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isPlainObject(value)) return out;
  for (const [key, raw] of Object.entries(value)) {
    if (key.trim() && isFiniteNumber(raw)) out[key] = clampSoundVolume(raw);
  }
  return out;
}

export function clampOverlayPort(value: unknown): number {
  return isFiniteNumber(value) ? clamp(Math.round(value), 1, 65535) : DEFAULT_SETTINGS.obsOverlayPort;
}

export function clampNoiseGateThreshold(value: unknown): number {
  return isFiniteNumber(value) ? clamp(value, -60, -10) : DEFAULT_SETTINGS.noiseGateThreshold;
}

const positiveOr = (value: unknown, fallback: number): number =>
  isFiniteNumber(value) && value > 0 ? value : fallback;
const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const nonEmptyTextOrNull = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : null;
const finiteOrNull = (value: unknown): number | null => (isFiniteNumber(value) ? value : null);

type FieldReader = (value: unknown) => unknown;

// How each non-boolean field is read; every boolean field takes a stored
// boolean and otherwise its default.
const FIELD_READERS: Partial<Record<keyof SettingsRecord, FieldReader>> = {
  emoteSizePx: (v) => positiveOr(v, DEFAULT_SETTINGS.emoteSizePx),
  voiceInputDeviceId: textOrNull,
  voiceInputMode: (v) => oneOf(VOICE_INPUT_MODES, v, DEFAULT_SETTINGS.voiceInputMode),
  voiceOutputDeviceId: textOrNull,
  voiceUserVolumes: cleanVoiceUserVolumes,
  screenshareFps: (v) => oneOf(SCREENSHARE_FPS, v, DEFAULT_SETTINGS.screenshareFps),
  screenshareResolution: (v) => oneOf(SCREENSHARE_RESOLUTIONS, v, DEFAULT_SETTINGS.screenshareResolution),
  screenshareDegradationPreference: (v) =>
    oneOf(DEGRADATION_PREFERENCES, v, DEFAULT_SETTINGS.screenshareDegradationPreference),
  screenshareQualityPreset: (v) => oneOf(QUALITY_PRESETS, v, DEFAULT_SETTINGS.screenshareQualityPreset),
  screenshareCodecPreference: (v) => oneOf(CODEC_PREFERENCES, v, DEFAULT_SETTINGS.screenshareCodecPreference),
  screenShareViewerQuality: (v) => oneOf(VIEWER_QUALITIES, v, 'auto'),
  screenShareEncoderBackend: (v) => oneOf(ENCODER_BACKENDS, v, 'auto'),
  screenShareDesktopCaptureMode: (v) => oneOf(DESKTOP_CAPTURE_MODES, v, 'auto'),
  screenShareNativeProfile: (v) => oneOf(NATIVE_PROFILES, v, 'high'),
  screenShareGpuId: nonEmptyTextOrNull,
  screenShareVideoEncoder: (v) => oneOf<VideoEncoder | null>(VIDEO_ENCODERS, v, null),
  screenshareWizardCompletedAt: finiteOrNull,
  soundVolumes: cleanSoundVolumes,
  noiseGateThreshold: clampNoiseGateThreshold,
  obsOverlayPort: clampOverlayPort,
  obsOverlayAvatarSize: (v) => positiveOr(v, DEFAULT_SETTINGS.obsOverlayAvatarSize),
  theme: (v) => (typeof v === 'string' && v.trim() ? v : DEFAULT_SETTINGS.theme),
  motionIntensity: (v) => oneOf(MOTION_INTENSITIES, v, 'middle'),
  language: normaliseLanguage,
  timeFormat: normaliseTimeFormat,
};

/**
 * The settings record made from a stored value (already parsed): defaults for
 * what is missing, every field normalised, unknown keys dropped.
 */
export function normaliseSettings(stored: unknown): SettingsRecord {
  const record: Record<string, unknown> = { ...DEFAULT_SETTINGS };
  if (!isPlainObject(stored)) return record as unknown as SettingsRecord;
  for (const field of SETTINGS_FIELDS) {
    if (field === 'updateChannel' || field === 'devBuilds') continue;
    const value = stored[field];
    if (value === undefined) continue;
    const reader = FIELD_READERS[field];
    if (reader) record[field] = reader(value);
    else if (typeof value === 'boolean') record[field] = value;
  }
  const channel = normaliseUpdateChannel(stored.updateChannel) ?? (stored.devBuilds === true ? 'dev' : 'latest');
  record.updateChannel = channel;
  record.devBuilds = channel !== 'latest';
  return record as unknown as SettingsRecord;
}

/** The record as written: exactly the settings fields, in record order. */
export function settingsRecordOf(state: SettingsRecord): SettingsRecord {
  const out: Record<string, unknown> = {};
  for (const field of SETTINGS_FIELDS) out[field] = state[field];
  return out as unknown as SettingsRecord;
}

function writeSettings(state: SettingsRecord): void {
  writeJson(STORAGE_KEYS.settings, settingsRecordOf(state)); // a storage failure keeps this run's values
}

/** Reads the stored record once at page start, with its one-time fix-ups. */
export function loadSettings(): SettingsRecord {
  let stored: unknown = null;
  const raw = readItem(STORAGE_KEYS.settings);
  if (raw !== null) {
    try {
      stored = JSON.parse(raw);
    } catch {
      stored = null;
    }
  }
  const record = normaliseSettings(stored);

  const hasStoredDebugFlag = isPlainObject(stored) && stored.debugGameActivity !== undefined;
  if (!hasStoredDebugFlag && readItem(STORAGE_KEYS.debugGameActivity) === '1') record.debugGameActivity = true;

  // One-time reset of the voice debug console for users coming from older builds.
  if (readItem(STORAGE_KEYS.voiceDebugReset) !== '1') {
    record.voiceDebugConsoleEnabled = false;
    if (writeItem(STORAGE_KEYS.voiceDebugReset, '1')) writeSettings(record);
  }
  return record;
}

// ---- microphone processing listeners --------------------------------------

type ProcessingListener = () => void;
type ThresholdListener = (threshold: number) => void;
const processingListeners: Array<{ fn: ProcessingListener }> = [];
const thresholdListeners: Array<{ fn: ThresholdListener }> = [];

function register<F>(list: Array<{ fn: F }>, fn: F): () => void {
  const entry = { fn };
  list.push(entry);
  return () => {
    const at = list.indexOf(entry);
    if (at >= 0) list.splice(at, 1);
  };
}

/** Called after noise gate or noise suppression is switched; returns the unregister function. */
export const registerProcessingListener = (fn: ProcessingListener): (() => void) => register(processingListeners, fn);
/** Called with the new noise-gate threshold; returns the unregister function. */
export const registerThresholdListener = (fn: ThresholdListener): (() => void) => register(thresholdListeners, fn);

function notify<A extends unknown[]>(list: Array<{ fn: (...args: A) => void }>, ...args: A): void {
  for (const { fn } of [...list]) {
    try {
      fn(...args);
    } catch (error) {
      console.warn('[settings] listener failed', error);
    }
  }
}

// ---- the store --------------------------------------------------------------

type PlainSetterName<K extends string> = `set${Capitalize<K>}`;
type PlainField =
  | 'playGifAvatars' | 'showAvatarBackground' | 'enableImageThumbnailing' | 'emoteSizePx'
  | 'voiceInputDeviceId' | 'voiceInputMode' | 'voiceOutputDeviceId' | 'voiceCallE2EEEnabled'
  | 'screenshareFps' | 'screenshareResolution' | 'screenshareAudio' | 'screenshareDegradationPreference'
  | 'screenshareQualityPreset' | 'screenshareCodecPreference' | 'screenShareSimulcastEnabled'
  | 'screenShareNativeWhipEnabled' | 'screenShareNativeWhipSimulcastEnabled' | 'voiceMuted' | 'voiceDeafened'
  | 'notificationsEnabled' | 'theme' | 'heavyAnimationsEnabled' | 'streamerMode'
  | 'streamerModeAutoDetect' | 'streamerModeHidePI' | 'streamerModeDisableSounds' | 'debugServerStates'
  | 'debugCallingStates' | 'debugTheaterStates' | 'debugUIHoverInspector' | 'forceMobileViewOnDesktop'
  | 'openOnStartup' | 'minimizeToTray' | 'openLinksInApp' | 'gameActivityEnabled' | 'voiceDebugConsoleEnabled'
  | 'obsOverlayEnabled' | 'obsOverlayShowNames' | 'obsOverlayAvatarSize' | 'obsOverlayGrayscaleWhenSilent'
  | 'obsOverlayHideWhenSilent' | 'obsOverlaySquareIcons' | 'zibLabTextPreview' | 'zibLabFullProfileButton';

type PlainSetters = { [K in PlainField as PlainSetterName<K>]: (value: SettingsRecord[K]) => void };

export const PLAIN_FIELDS: readonly PlainField[] = [
  'playGifAvatars', 'showAvatarBackground', 'enableImageThumbnailing', 'emoteSizePx', 'voiceInputDeviceId',
  'voiceInputMode', 'voiceOutputDeviceId', 'voiceCallE2EEEnabled', 'screenshareFps', 'screenshareResolution',
  'screenshareAudio', 'screenshareDegradationPreference', 'screenshareQualityPreset', 'screenshareCodecPreference',
  'screenShareSimulcastEnabled', 'screenShareNativeWhipEnabled', 'screenShareNativeWhipSimulcastEnabled',
  'voiceMuted', 'voiceDeafened', 'notificationsEnabled', 'theme', 'heavyAnimationsEnabled', 'streamerMode',
  'streamerModeAutoDetect', 'streamerModeHidePI', 'streamerModeDisableSounds', 'debugServerStates',
  'debugCallingStates', 'debugTheaterStates', 'debugUIHoverInspector', 'forceMobileViewOnDesktop', 'openOnStartup',
  'minimizeToTray', 'openLinksInApp', 'gameActivityEnabled', 'voiceDebugConsoleEnabled', 'obsOverlayEnabled',
  'obsOverlayShowNames', 'obsOverlayAvatarSize', 'obsOverlayGrayscaleWhenSilent', 'obsOverlayHideWhenSilent',
  'obsOverlaySquareIcons', 'zibLabTextPreview', 'zibLabFullProfileButton',
];

export interface SettingsActions extends PlainSetters {
  setReconnectToRealtimeChannels: (on: boolean) => void;
  setVoiceUserVolume: (userId: string, value: number) => void;
  setVoiceUserVolumes: (volumes: Record<string, number>) => void;
  clearVoiceUserVolumes: () => void;
  setScreenShareViewerQuality: (value: ViewerQuality) => void;
  setScreenShareDesktopCaptureMode: (value: DesktopCaptureMode) => void;
  setScreenShareNativeProfile: (value: NativeProfile) => void;
  setMotionIntensity: (value: MotionIntensity) => void;
  setScreenShareHardwareEncoding: (on: boolean) => void;
  setScreenShareEncoderBackend: (backend: EncoderBackend) => void;
  setScreenShareGpu: (gpuId: string | null, encoder: VideoEncoder | string | null) => void;
  setScreenshareWizardCompletedAt: (time: number | null) => void;
  setSoundSetting: (name: SoundSwitch, on: boolean) => void;
  setSoundVolume: (name: string, value: number) => void;
  setLanguage: (language: string) => void;
  setDebugGameActivity: (on: boolean) => void;
  setDevBuilds: (on: boolean) => void;
  setUpdateChannel: (id: string) => void;
  setNoiseGateEnabled: (on: boolean) => void;
  setRnnoiseEnabled: (on: boolean) => void;
  setNoiseGateThreshold: (db: number) => void;
  setObsOverlayPort: (port: number) => void;
}

export type SettingsState = SettingsRecord & SettingsActions;

const setterName = (field: string): string => `set${field[0].toUpperCase()}${field.slice(1)}`;

export function createSettingsStore(initial: SettingsRecord = loadSettings()) {
  return create<SettingsState>()((set, get) => {
    const update = (patch: Partial<SettingsRecord>): void => {
      set(patch);
      writeSettings(get());
    };
    const pushVideoEncoding = (): void => {
      const { screenShareHardwareEncoding, screenShareEncoderBackend } = get();
      void desktopCall('setScreenShareVideoEncoding', {
        hardwareEncoding: screenShareHardwareEncoding,
        encoderBackend: screenShareEncoderBackend,
      });
    };
    const plain = Object.fromEntries(
      PLAIN_FIELDS.map((field) => [setterName(field), (value: unknown) => update({ [field]: value })]),
    ) as unknown as PlainSetters;

    return {
      ...initial,
      ...plain,
      setReconnectToRealtimeChannels: (on) => {
        update({ reconnectToRealtimeChannels: on });
        if (!on) {
          removeItem(STORAGE_KEYS.realtimeReconnect);
          useUIStore.getState().clearRealtimeReconnectPrompt();
        }
      },
      setVoiceUserVolume: (userId, value) => {
        if (!userId.trim() || !isFiniteNumber(value)) return;
        const volumes = { ...get().voiceUserVolumes };
        const volume = clampUserVolume(value);
        if (volume === 50) delete volumes[userId];
        else volumes[userId] = volume;
        update({ voiceUserVolumes: volumes });
      },
      setVoiceUserVolumes: (volumes) => update({ voiceUserVolumes: cleanVoiceUserVolumes(volumes) }),
      clearVoiceUserVolumes: () => update({ voiceUserVolumes: {} }),
      setScreenShareViewerQuality: (v) => update({ screenShareViewerQuality: oneOf(VIEWER_QUALITIES, v, 'auto') }),
      setScreenShareDesktopCaptureMode: (v) =>
        update({ screenShareDesktopCaptureMode: oneOf(DESKTOP_CAPTURE_MODES, v, 'auto') }),
      setScreenShareNativeProfile: (v) => update({ screenShareNativeProfile: oneOf(NATIVE_PROFILES, v, 'high') }),
      setMotionIntensity: (v) => update({ motionIntensity: oneOf(MOTION_INTENSITIES, v, 'middle') }),
      setScreenShareHardwareEncoding: (on) => {
        update({ screenShareHardwareEncoding: on });
        pushVideoEncoding();
      },
      setScreenShareEncoderBackend: (backend) => {
        update({ screenShareEncoderBackend: backend });
        pushVideoEncoding();
      },
      setScreenShareGpu: (gpuId, encoder) =>
        update({
          screenShareGpuId: nonEmptyTextOrNull(gpuId),
          screenShareVideoEncoder: oneOf<VideoEncoder | null>(VIDEO_ENCODERS, encoder, null),
        }),
      setScreenshareWizardCompletedAt: (time) => update({ screenshareWizardCompletedAt: finiteOrNull(time) }),
      setSoundSetting: (name, on) => update({ [name]: on } as Partial<SettingsRecord>),
      setSoundVolume: (name, value) => {
        if (!isFiniteNumber(value)) return;
        update({ soundVolumes: { ...get().soundVolumes, [name]: clampSoundVolume(value) } });
      },
      setLanguage: (language) => {
        const next = normaliseLanguage(language);
        update({ language: next });
        void i18n.changeLanguage(next);
      },
      setDebugGameActivity: (on) => {
        update({ debugGameActivity: on });
        if (on) writeItem(STORAGE_KEYS.debugGameActivity, '1');
        else removeItem(STORAGE_KEYS.debugGameActivity);
      },
      setDevBuilds: (on) => update({ devBuilds: on, updateChannel: on ? 'dev' : 'latest' }),
      setUpdateChannel: (id) => {
        const channel = normaliseUpdateChannel(id) ?? 'latest';
        update({ updateChannel: channel, devBuilds: channel !== 'latest' });
      },
      setNoiseGateEnabled: (on) => {
        update({ noiseGateEnabled: on });
        notify(processingListeners);
      },
      setRnnoiseEnabled: (on) => {
        update({ rnnoiseEnabled: on });
        notify(processingListeners);
      },
      setNoiseGateThreshold: (db) => {
        const threshold = clampNoiseGateThreshold(db);
        update({ noiseGateThreshold: threshold });
        notify(thresholdListeners, threshold);
      },
      setObsOverlayPort: (port) => update({ obsOverlayPort: clampOverlayPort(port) }),
    };
  });
}

export const useSettingsStore = createSettingsStore();
