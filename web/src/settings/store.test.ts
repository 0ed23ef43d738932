import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../i18n';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../lib/storageKeys';
import {
  DEFAULT_SETTINGS,
  SETTINGS_FIELDS,
  createSettingsStore,
  loadSettings,
  normaliseSettings,
  registerProcessingListener,
  registerThresholdListener,
  type SettingsRecord,
} from './store';
import { useUIStore } from '../layout/store';

let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem(STORAGE_KEYS.voiceDebugReset, '1');
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const stored = (): Record<string, unknown> => JSON.parse(storage.getItem(STORAGE_KEYS.settings) ?? 'null');

describe('settings record', () => {
  it('has 101 fields in record order, 36 of them sound switches with 24 on', () => {
    expect(SETTINGS_FIELDS).toHaveLength(101);
    expect(SETTINGS_FIELDS.slice(0, 4)).toEqual([
      'playGifAvatars', 'showAvatarBackground', 'enableImageThumbnailing', 'emoteSizePx',
    ]);
    expect(SETTINGS_FIELDS.at(-1)).toBe('voiceDebugConsoleEnabled');
    const sounds = SETTINGS_FIELDS.filter((f) => /^sound[A-Z]/.test(f) && f !== 'soundVolumes');
    expect(sounds).toHaveLength(36);
    expect(sounds.filter((f) => DEFAULT_SETTINGS[f] === true)).toHaveLength(24);
    expect(SETTINGS_FIELDS.indexOf('soundMessageInChannel')).toBe(SETTINGS_FIELDS.indexOf('notificationsEnabled') + 1);
  });
});

describe('reading a stored record', () => {
  // [stored fields, expected fields]
  const cases: Array<[string, Record<string, unknown>, Partial<SettingsRecord>]> = [
    ['24-hour spellings', { timeFormat: '24h' }, { timeFormat: '24' }],
    ['24 as a number', { timeFormat: 24 }, { timeFormat: '24' }],
    ['24-hour word', { timeFormat: '24-hour' }, { timeFormat: '24' }],
    ['12 as a number', { timeFormat: 12 }, { timeFormat: '12' }],
    ['unknown time format', { timeFormat: 'military' }, { timeFormat: '12' }],
    ['channel in capitals with blanks', { updateChannel: '  DEV ' }, { updateChannel: 'dev', devBuilds: true }],
    ['bad channel, dev builds on', { updateChannel: 'no way!', devBuilds: true }, { updateChannel: 'dev', devBuilds: true }],
    ['bad channel, dev builds off', { updateChannel: '-x', devBuilds: false }, { updateChannel: 'latest', devBuilds: false }],
    ['latest wins over a stale devBuilds', { updateChannel: 'latest', devBuilds: true }, { devBuilds: false }],
    ['custom channel', { updateChannel: 'livekitdev' }, { updateChannel: 'livekitdev', devBuilds: true }],
    [
      'user volumes cleaned',
      { voiceUserVolumes: { a: 50, '': 80, ' ': 10, b: 'x', c: 400, d: -5, e: 33.6, f: null } },
      { voiceUserVolumes: { c: 300, d: 0, e: 34 } },
    ],
    ['user volumes not an object', { voiceUserVolumes: [1, 2] }, { voiceUserVolumes: {} }],
    ['unknown language', { language: 'fr' }, { language: 'en' }],
    ['spanish', { language: 'es' }, { language: 'es' }],
    ['unknown motion', { motionIntensity: 'wild' }, { motionIntensity: 'middle' }],
    ['viewer quality and capture mode', { screenShareViewerQuality: 'ultra', screenShareDesktopCaptureMode: 1 }, {
      screenShareViewerQuality: 'auto', screenShareDesktopCaptureMode: 'auto',
    }],
    ['native profile', { screenShareNativeProfile: 'extreme' }, { screenShareNativeProfile: 'high' }],
    ['gpu id not text or empty', { screenShareGpuId: 5 }, { screenShareGpuId: null }],
    ['gpu id empty', { screenShareGpuId: '' }, { screenShareGpuId: null }],
    ['encoder outside its list', { screenShareVideoEncoder: 'x264' }, { screenShareVideoEncoder: null }],
    ['wizard time not a number', { screenshareWizardCompletedAt: '2024' }, { screenshareWizardCompletedAt: null }],
    ['booleans stored as text', { notificationsEnabled: 'false', voiceMuted: 'true', screenShareNativeWhipEnabled: 0 }, {
      notificationsEnabled: true, voiceMuted: false, screenShareNativeWhipEnabled: true,
    }],
    ['booleans kept', { notificationsEnabled: false, soundTyping: true }, { notificationsEnabled: false, soundTyping: true }],
    ['port text', { obsOverlayPort: 'abc' }, { obsOverlayPort: 42069 }],
    ['port numeric text', { obsOverlayPort: '8080' }, { obsOverlayPort: 42069 }],
    ['port too large', { obsOverlayPort: 70000 }, { obsOverlayPort: 65535 }],
    ['port zero', { obsOverlayPort: 0 }, { obsOverlayPort: 1 }],
    ['port fraction', { obsOverlayPort: 8080.4 }, { obsOverlayPort: 8080 }],
    ['threshold below range', { noiseGateThreshold: -100 }, { noiseGateThreshold: -60 }],
    ['threshold text', { noiseGateThreshold: '-20' }, { noiseGateThreshold: -40 }],
    ['sound volumes', { soundVolumes: { soundTyping: 400, soundAmbience: -1, soundHourlyBeep: '5' } }, {
      soundVolumes: { soundTyping: 100, soundAmbience: 0 },
    }],
    ['emote size text', { emoteSizePx: 'big' }, { emoteSizePx: 128 }],
    ['avatar size negative', { obsOverlayAvatarSize: -3 }, { obsOverlayAvatarSize: 64 }],
    ['fps outside list', { screenshareFps: 30 }, { screenshareFps: 60 }],
    ['resolution kept', { screenshareResolution: 1440 }, { screenshareResolution: 1440 }],
    ['codec outside list', { screenshareCodecPreference: 'av1' }, { screenshareCodecPreference: 'h264' }],
    ['input mode outside list', { voiceInputMode: 'always' }, { voiceInputMode: 'voice_activity' }],
    ['device id not text', { voiceInputDeviceId: 3 }, { voiceInputDeviceId: null }],
    ['theme not text', { theme: 7 }, { theme: 'dark-zib' }],
    ['custom theme id kept', { theme: 'my-theme' }, { theme: 'my-theme' }],
    ['null means unset', { emoteSizePx: null }, { emoteSizePx: 128 }],
  ];

  it.each(cases)('%s', (_name, input, expected) => {
    expect(normaliseSettings(input)).toMatchObject(expected);
  });

  it('drops unknown keys and gives the defaults for anything that is not an object', () => {
    expect(Object.keys(normaliseSettings({ bogus: 1, theme: 'angel-zib' }))).toEqual(SETTINGS_FIELDS);
    expect(normaliseSettings([1, 2])).toEqual(DEFAULT_SETTINGS);
    expect(normaliseSettings('x')).toEqual(DEFAULT_SETTINGS);
  });

  it('falls back to the defaults when the stored text is not JSON', () => {
    storage.setItem(STORAGE_KEYS.settings, '{not json');
    expect(loadSettings()).toEqual(DEFAULT_SETTINGS);
  });

  it('turns the voice debug console off once, on the first start only', () => {
    storage.clear();
    storage.setItem(STORAGE_KEYS.settings, JSON.stringify({ voiceDebugConsoleEnabled: true }));
    expect(loadSettings().voiceDebugConsoleEnabled).toBe(false);
    expect(storage.getItem(STORAGE_KEYS.voiceDebugReset)).toBe('1');
    expect(stored()).toMatchObject({ voiceDebugConsoleEnabled: false });

    storage.setItem(STORAGE_KEYS.settings, JSON.stringify({ voiceDebugConsoleEnabled: true }));
    expect(loadSettings().voiceDebugConsoleEnabled).toBe(true);
  });

  it('keeps the console off when storage refuses the reset marker', () => {
    storage.clear();
    storage.setItem(STORAGE_KEYS.settings, JSON.stringify({ voiceDebugConsoleEnabled: true }));
    storage.failWrites = true;
    expect(loadSettings().voiceDebugConsoleEnabled).toBe(false);
  });

  it('takes the game-activity debug flag from its own key only when the record has none', () => {
    storage.setItem(STORAGE_KEYS.debugGameActivity, '1');
    expect(loadSettings().debugGameActivity).toBe(true);
    storage.setItem(STORAGE_KEYS.settings, JSON.stringify({ debugGameActivity: false }));
    expect(loadSettings().debugGameActivity).toBe(false);
  });
});

describe('setters', () => {
  it('write the whole record after a change, normalised, without unknown keys', () => {
    storage.setItem(
      STORAGE_KEYS.settings,
      JSON.stringify({
        timeFormat: '24h', updateChannel: '  DEV ', language: 'fr', motionIntensity: 'wild', bogus: 1,
        voiceUserVolumes: { a: 50, '': 80, b: 'x', c: 400 },
      }),
    );
    const store = createSettingsStore();
    store.getState().setVoiceMuted(true);
    const record = stored();
    expect(Object.keys(record)).toEqual(SETTINGS_FIELDS);
    expect(record).toMatchObject({
      timeFormat: '24', updateChannel: 'dev', devBuilds: true, voiceUserVolumes: { c: 300 },
      language: 'en', motionIntensity: 'middle', voiceMuted: true,
    });
  });

  it('normalise user volumes, the overlay port and the update channel', () => {
    const s = createSettingsStore(DEFAULT_SETTINGS).getState;
    s().setVoiceUserVolume('u1', 120.6);
    s().setVoiceUserVolume('u2', 999);
    expect(s().voiceUserVolumes).toEqual({ u1: 121, u2: 300 });
    s().setVoiceUserVolume('u1', 50);
    expect(s().voiceUserVolumes).toEqual({ u2: 300 });

    s().setObsOverlayPort(0);
    expect(s().obsOverlayPort).toBe(1);
    s().setObsOverlayPort(70000);
    expect(s().obsOverlayPort).toBe(65535);
    s().setObsOverlayPort(Number.NaN);
    expect(s().obsOverlayPort).toBe(42069);

    s().setUpdateChannel(' Beta.2 ');
    expect(s()).toMatchObject({ updateChannel: 'beta.2', devBuilds: true });
    s().setUpdateChannel('../etc');
    expect(s()).toMatchObject({ updateChannel: 'latest', devBuilds: false });
    s().setDevBuilds(true);
    expect(s()).toMatchObject({ updateChannel: 'dev', devBuilds: true });

    s().setSoundVolume('soundTyping', 250);
    expect(s().soundVolumes).toEqual({ soundTyping: 100 });
    s().setScreenShareGpu('', 'x264');
    expect(s()).toMatchObject({ screenShareGpuId: null, screenShareVideoEncoder: null });
    s().setScreenShareGpu('gpu-1', 'nvh264enc');
    expect(s()).toMatchObject({ screenShareGpuId: 'gpu-1', screenShareVideoEncoder: 'nvh264enc' });
    s().setMotionIntensity('wild' as never);
    expect(s().motionIntensity).toBe('middle');
  });

  it('switch the translation language, falling back to English', async () => {
    const s = createSettingsStore(DEFAULT_SETTINGS).getState;
    s().setLanguage('es');
    expect(i18n.language).toBe('es');
    s().setLanguage('fr');
    expect(s().language).toBe('en');
    expect(i18n.language).toBe('en');
  });

  it('forget the rejoin record when rejoining is turned off', () => {
    storage.setItem(STORAGE_KEYS.realtimeReconnect, '{"kind":"voice"}');
    useUIStore.getState().setRealtimeReconnectPrompt({ kind: 'voice', serverUrl: 'http://r', channelId: 'c' });
    createSettingsStore(DEFAULT_SETTINGS).getState().setReconnectToRealtimeChannels(false);
    expect(storage.getItem(STORAGE_KEYS.realtimeReconnect)).toBeNull();
    expect(useUIStore.getState().realtimeReconnectPrompt).toBeNull();
  });

  it('mirror the game-activity debug flag in its own key', () => {
    const s = createSettingsStore(DEFAULT_SETTINGS).getState;
    s().setDebugGameActivity(true);
    expect(storage.getItem(STORAGE_KEYS.debugGameActivity)).toBe('1');
    s().setDebugGameActivity(false);
    expect(storage.getItem(STORAGE_KEYS.debugGameActivity)).toBeNull();
  });

  it('hand the encoder pair to the desktop shell, ignoring its failure', async () => {
    const setScreenShareVideoEncoding = vi.fn().mockRejectedValue(new Error('native failure'));
    vi.stubGlobal('electron', { setScreenShareVideoEncoding });
    const s = createSettingsStore(DEFAULT_SETTINGS).getState;
    s().setScreenShareEncoderBackend('vulkan');
    s().setScreenShareHardwareEncoding(false);
    await Promise.resolve();
    expect(setScreenShareVideoEncoding.mock.calls).toEqual([
      [{ hardwareEncoding: true, encoderBackend: 'vulkan' }],
      [{ hardwareEncoding: false, encoderBackend: 'vulkan' }],
    ]);
  });

  it('keep the value for this run when storage refuses the write', () => {
    storage.failWrites = true;
    const s = createSettingsStore(DEFAULT_SETTINGS).getState;
    expect(() => s().setTheme('angel-zib')).not.toThrow();
    expect(s().theme).toBe('angel-zib');
  });
});

describe('processing listeners', () => {
  it('are called until unregistered, once per registration', () => {
    const s = createSettingsStore(DEFAULT_SETTINGS).getState;
    const rebuild = vi.fn();
    const threshold = vi.fn();
    const offA = registerProcessingListener(rebuild);
    const offB = registerProcessingListener(rebuild);
    const offT = registerThresholdListener(threshold);

    s().setNoiseGateEnabled(false);
    expect(rebuild).toHaveBeenCalledTimes(2);
    offA();
    offA(); // a second call removes nothing more
    s().setRnnoiseEnabled(false);
    expect(rebuild).toHaveBeenCalledTimes(3);
    offB();
    s().setNoiseGateEnabled(true);
    expect(rebuild).toHaveBeenCalledTimes(3);

    s().setNoiseGateThreshold(-5);
    expect(threshold).toHaveBeenLastCalledWith(-10);
    expect(s().noiseGateThreshold).toBe(-10);
    offT();
    s().setNoiseGateThreshold(-30);
    expect(threshold).toHaveBeenCalledTimes(1);
  });

  it('keep calling the others when one throws', () => {
    const s = createSettingsStore(DEFAULT_SETTINGS).getState;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const good = vi.fn();
    const offBad = registerProcessingListener(() => {
      throw new Error('boom');
    });
    const offGood = registerProcessingListener(good);
    s().setNoiseGateEnabled(false);
    expect(good).toHaveBeenCalledOnce();
    offBad();
    offGood();
    warn.mockRestore();
  });
});
