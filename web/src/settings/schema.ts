import * as v from 'valibot';
import { readStored } from '../lib/schema';
import { isPlainObject } from '../lib/storage';

// The settings record: its fields, their defaults, and how a stored value is
// read. Stored values go through the same normalisation as the setters, so a
// damaged or hand-edited record can never hand a wrong type or an out-of-range
// value to the audio graph or to native commands: a field of the wrong type
// or out of range reads as its default (or, for numbers, clamped into range).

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

export const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

export function oneOf<T>(list: readonly T[], value: unknown, fallback: T): T {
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

export const nonEmptyTextOrNull = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : null;
export const finiteOrNull = (value: unknown): number | null => (isFiniteNumber(value) ? value : null);

// ---- the stored record's schema ---------------------------------------------

type FieldSchema<T> = v.GenericSchema<unknown, T>;

/** A stored field: missing reads as the default, and so does a value the schema refuses. */
const field = <T,>(schema: v.GenericSchema<unknown, T>, fallback: NoInfer<T>): FieldSchema<T> =>
  v.optional(v.fallback(schema, fallback), fallback) as FieldSchema<T>;

const finite = v.pipe(v.number(), v.finite());
const positive = (fallback: number) => field(v.pipe(finite, v.check((n) => n > 0)), fallback);
const choice = <T extends string | number>(list: readonly T[], fallback: NoInfer<T>) =>
  field<T>(v.picklist(list as T[]), fallback);
const volumes = (clean: (value: Record<string, unknown>) => Record<string, number>) =>
  field<Record<string, number>>(v.pipe(v.custom<Record<string, unknown>>(isPlainObject), v.transform(clean)), {});

const D = DEFAULT_SETTINGS;

type UpdateFields = 'updateChannel' | 'devBuilds';

// How each non-boolean field is read; every boolean field takes a stored
// boolean and otherwise its default. The update channel is read from the
// whole record (an older record has only `devBuilds`).
const FIELD_SCHEMAS: { [K in Exclude<keyof SettingsRecord, UpdateFields>]?: FieldSchema<SettingsRecord[K]> } = {
  emoteSizePx: positive(D.emoteSizePx),
  voiceInputDeviceId: field<string | null>(v.string(), null),
  voiceInputMode: choice(VOICE_INPUT_MODES, D.voiceInputMode),
  voiceOutputDeviceId: field<string | null>(v.string(), null),
  voiceUserVolumes: volumes(cleanVoiceUserVolumes),
  screenshareFps: choice(SCREENSHARE_FPS, D.screenshareFps),
  screenshareResolution: choice(SCREENSHARE_RESOLUTIONS, D.screenshareResolution),
  screenshareDegradationPreference: choice(DEGRADATION_PREFERENCES, D.screenshareDegradationPreference),
  screenshareQualityPreset: choice(QUALITY_PRESETS, D.screenshareQualityPreset),
  screenshareCodecPreference: choice(CODEC_PREFERENCES, D.screenshareCodecPreference),
  screenShareViewerQuality: choice(VIEWER_QUALITIES, 'auto'),
  screenShareEncoderBackend: choice(ENCODER_BACKENDS, 'auto'),
  screenShareDesktopCaptureMode: choice(DESKTOP_CAPTURE_MODES, 'auto'),
  screenShareNativeProfile: choice(NATIVE_PROFILES, 'high'),
  screenShareGpuId: field<string | null>(v.pipe(v.string(), v.nonEmpty()), null),
  screenShareVideoEncoder: field<VideoEncoder | null>(v.picklist(VIDEO_ENCODERS), null),
  screenshareWizardCompletedAt: field<number | null>(finite, null),
  soundVolumes: volumes(cleanSoundVolumes),
  noiseGateThreshold: field(v.pipe(finite, v.transform((n: number) => clampNoiseGateThreshold(n))), D.noiseGateThreshold),
  obsOverlayPort: field(v.pipe(finite, v.transform((n: number) => clampOverlayPort(n))), D.obsOverlayPort),
  obsOverlayAvatarSize: positive(D.obsOverlayAvatarSize),
  theme: field(v.pipe(v.string(), v.check((s) => s.trim() !== '')), D.theme),
  motionIntensity: choice(MOTION_INTENSITIES, 'middle'),
  language: choice(LANGUAGES, 'en'),
  timeFormat: field(v.pipe(v.unknown(), v.transform(normaliseTimeFormat)), D.timeFormat),
};

type ReadFields = Omit<SettingsRecord, UpdateFields>;

function fieldSchemas(): { [K in keyof ReadFields]: FieldSchema<ReadFields[K]> } {
  const entries: Record<string, FieldSchema<unknown>> = {};
  for (const name of SETTINGS_FIELDS) {
    if (name === 'updateChannel' || name === 'devBuilds') continue;
    const own = FIELD_SCHEMAS[name] as FieldSchema<unknown> | undefined;
    entries[name] = own ?? field(v.boolean(), D[name] as boolean);
  }
  return entries as { [K in keyof ReadFields]: FieldSchema<ReadFields[K]> };
}

/** The stored settings record; unknown keys are dropped. */
export const StoredSettingsSchema = v.object(fieldSchemas());

/**
 * The settings record made from a stored value (already parsed): defaults for
 * what is missing, every field normalised, unknown keys dropped.
 */
export function normaliseSettings(stored: unknown): SettingsRecord {
  const raw = isPlainObject(stored) ? stored : {};
  const fields: ReadFields = readStored(StoredSettingsSchema, raw, DEFAULT_SETTINGS);
  const updateChannel = normaliseUpdateChannel(raw.updateChannel) ?? (raw.devBuilds === true ? 'dev' : 'latest');
  return settingsRecordOf({ ...fields, updateChannel, devBuilds: updateChannel !== 'latest' });
}

/** The record as written: exactly the settings fields, in record order. */
export function settingsRecordOf(state: SettingsRecord): SettingsRecord {
  const out: Record<string, unknown> = {};
  for (const name of SETTINGS_FIELDS) out[name] = state[name];
  return out as unknown as SettingsRecord;
}
