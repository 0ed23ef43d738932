import { create } from 'zustand';
import i18n from '../i18n';
import { desktopCall } from '../lib/desktop';
import { isPlainObject, readItem, removeItem, writeItem, writeJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import {
  clampNoiseGateThreshold,
  clampOverlayPort,
  clampSoundVolume,
  clampUserVolume,
  cleanVoiceUserVolumes,
  DESKTOP_CAPTURE_MODES,
  finiteOrNull,
  isFiniteNumber,
  MOTION_INTENSITIES,
  NATIVE_PROFILES,
  nonEmptyTextOrNull,
  normaliseLanguage,
  normaliseTimeFormat,
  normaliseSettings,
  normaliseUpdateChannel,
  oneOf,
  settingsRecordOf,
  VIDEO_ENCODERS,
  VIEWER_QUALITIES,
  type DesktopCaptureMode,
  type EncoderBackend,
  type MotionIntensity,
  type NativeProfile,
  type SettingsRecord,
  type SoundSwitch,
  type TimeFormat,
  type VideoEncoder,
  type ViewerQuality,
} from './schema';
import { useUIStore } from '../layout/store';

// The user's client settings: one record (its fields, defaults and reading in
// settingsSchema.ts), kept whole in local storage under "vantoria.settings".

export * from './schema';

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
  setTimeFormat: (format: TimeFormat) => void;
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
      setTimeFormat: (format) => update({ timeFormat: normaliseTimeFormat(format) }),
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
