import { useEffect, useState } from 'react';
import { useGameActivityDetectorStore } from '../../gameActivity';
import { useCallStore } from '../calls';
import { desktopResult } from '../../lib/desktop';
import { DESKTOP_CAPTURE_MODES, type DesktopCaptureMode } from '../../settings/schema';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { desktopAudioSupport, desktopCaptureById, desktopSourcesOffered, findDeviceAudioInput, listShareVideoDevices, type ShareRequest, type VideoDeviceEntry } from '../../media/share/shareCapture';
import { useVoiceStore } from '../../voice/store';
import { loadMediaSession } from '../../media/load';
import { Button, Checkbox, Modal, Select } from '../ui';
import { CAPTURE_MODE_LABELS, recommendedMonitor, sharedDesktopSource, windowMatchesGame, type DetectedGame } from './pickerRules';
import { ScreenShareSettingsPanel } from './ScreenShareSettingsPanel';
import { openScreenshareWizard, useShareSettingsSync } from './shareSettings';

// The source picker (modal "screenSharePicker"): locked behind the setup
// wizard, then screens, application windows or capture devices, a settings
// step for the chosen source, and "Let's Go". While sharing it manages the
// share. Where sources cannot be captured by id (this program, a browser) it
// offers the browser's own share prompt and the browser's video inputs.

type Mode = 'pick' | 'manage' | 'camera';
type Tab = 'screens' | 'applications' | 'devices';
type Choice = { kind: 'browser' } | { kind: 'desktop'; id: string; name: string } | { kind: 'device'; device: VideoDeviceEntry };
interface DesktopSource {
  id: string;
  name: string;
  thumbnail: string | null;
}

const record = (x: unknown): Record<string, unknown> => (typeof x === 'object' && x !== null && !Array.isArray(x) ? (x as Record<string, unknown>) : {});

function readSources(reply: unknown): DesktopSource[] {
  return (Array.isArray(reply) ? reply : [])
    .map(record)
    .filter((s) => typeof s.id === 'string')
    .map((s) => ({ id: s.id as string, name: typeof s.name === 'string' ? s.name : (s.id as string), thumbnail: typeof s.thumbnail === 'string' && /^data:image\//.test(s.thumbnail) ? s.thumbnail : null }));
}

const isNativeDevice = (d: VideoDeviceEntry) => d.nativeOnly || d.devicePath !== null || d.deviceId.startsWith('native-video:');

export function ScreenSharePicker() {
  const open = useUIStore((s) => s.activeModal === 'screenSharePicker');
  const data = record(useUIStore((s) => (s.activeModal === 'screenSharePicker' ? s.modalData : null)));
  const close = useUIStore((s) => s.closeModal);
  useShareSettingsSync();
  const mode: Mode = data.mode === 'manage' || data.mode === 'camera' ? data.mode : 'pick';
  const context = data.context === 'call' ? 'call' : 'voice';
  const completed = useSettingsStore((s) => s.screenshareWizardCompletedAt !== null);
  const gated = mode === 'pick' && !completed;
  return (
    <Modal open={open} onClose={close} title={gated ? 'Set up screen sharing first' : mode === 'camera' ? 'Choose Camera' : 'Choose Screen to Share'}>
      {open && gated && (
        <div className="flex flex-col gap-3" data-testid="screenshare-gate">
          <p className="text-sm text-text-secondary">Run the quick setup wizard once (like OBS) to pick the best settings for this machine. Screen sharing unlocks as soon as it finishes.</p>
          <div>
            <Button onClick={() => void openScreenshareWizard()}>Wizard Guide</Button>
          </div>
        </div>
      )}
      {open && !gated && <PickerBody mode={mode} context={context} onDone={close} />}
    </Modal>
  );
}

function PickerBody({ mode, context, onDone }: { mode: Mode; context: 'voice' | 'call'; onDone: () => void }) {
  const offered = desktopSourcesOffered();
  const byId = desktopCaptureById();
  const sharing = useVoiceStore((s) => s.isSharing);
  const [tab, setTab] = useState<Tab>(mode === 'camera' ? 'devices' : 'screens');
  const [choice, setChoice] = useState<Choice | null>(null);
  const [sources, setSources] = useState<DesktopSource[] | null>(null);
  const [sourceError, setSourceError] = useState<string | null>(null);
  const [devices, setDevices] = useState<VideoDeviceEntry[] | null>(null);
  const [deviceError, setDeviceError] = useState<string | null>(null);
  const [inputs, setInputs] = useState<MediaDeviceInfo[]>([]);
  const [audioInput, setAudioInput] = useState<string>('');
  const [appAudio, setAppAudio] = useState(false);
  const audio = useSettingsStore((s) => s.screenshareAudio);
  const setAudio = useSettingsStore((s) => s.setScreenshareAudio);
  const captureMode = useSettingsStore((s) => s.screenShareDesktopCaptureMode);
  const setCaptureMode = useSettingsStore((s) => s.setScreenShareDesktopCaptureMode);
  const fps = useSettingsStore((s) => s.screenshareFps);
  const setFps = useSettingsStore((s) => s.setScreenshareFps);
  const resolution = useSettingsStore((s) => s.screenshareResolution);
  const setResolution = useSettingsStore((s) => s.setScreenshareResolution);
  const detector = useGameActivityDetectorStore((s) => s.detectorState);
  const game: DetectedGame | null =
    detector.status === 'active' && detector.activity && (detector.activity.activityText || detector.activity.processName)
      ? { activityText: detector.activity.activityText, processName: detector.activity.processName }
      : null;

  useEffect(() => {
    if (offered) void desktopAudioSupport().then((s) => setAppAudio(s.appAudio.available));
  }, [offered]);

  useEffect(() => {
    let live = true;
    const load = async () => {
      if ((tab === 'screens' || tab === 'applications') && offered) {
        setSources(null);
        setSourceError(null);
        try {
          const reply = await desktopResult('getDesktopSources', { types: ['screen', 'window'], includeWindowThumbnails: tab === 'applications' });
          if (live) setSources(readSources(reply));
        } catch {
          if (live) setSourceError('Could not list screens.');
        }
      }
      if (tab === 'devices') {
        setDevices(null);
        setDeviceError(null);
        try {
          if (offered && byId && mode !== 'camera') {
            const cached = (await listShareVideoDevices({ native: 'cached' })).filter(isNativeDevice);
            if (live && cached.length > 0) setDevices(cached);
            const full = (await listShareVideoDevices({ native: 'include', timeoutMs: 30_000 })).filter(isNativeDevice);
            if (live) setDevices(full);
          } else {
            const list = await listShareVideoDevices({ native: offered ? 'include' : 'skip' });
            if (live) setDevices(list);
          }
          const all = (await navigator.mediaDevices?.enumerateDevices?.().catch(() => [])) ?? [];
          if (live) setInputs(all);
        } catch {
          if (live) setDeviceError('Could not list devices.');
        }
      }
    };
    void load();
    return () => {
      live = false;
    };
  }, [tab, offered, byId, mode]);

  const chooseDevice = (device: VideoDeviceEntry) => {
    setChoice({ kind: 'device', device });
    const match = findDeviceAudioInput(device, inputs.filter((i) => i.kind === 'audioinput'));
    setAudioInput(match?.deviceId ?? '');
  };

  const letsGo = async () => {
    onDone();
    if (mode === 'camera' && context === 'call') {
      await useCallStore.getState().startVideo(choice?.kind === 'device' ? choice.device.deviceId : undefined);
      return;
    }
    if (mode === 'camera') {
      const core = (await loadMediaSession()).useMediaCoreStore.getState();
      await core.startCamera(choice?.kind === 'device' ? choice.device.deviceId : undefined).catch(() => {});
      return;
    }
    let request: ShareRequest;
    if (choice?.kind === 'device') {
      const d = choice.device;
      const input = inputs.find((i) => i.deviceId === audioInput);
      request = { kind: 'device', deviceId: d.deviceId, deviceLabel: d.label, devicePath: d.devicePath, audioDeviceId: audioInput || null, ...(input ? { audioDeviceLabel: input.label } : {}) };
    } else if (choice?.kind === 'desktop') {
      request = { kind: 'desktop', sourceId: sharedDesktopSource(choice, captureMode, game, screens).source.id };
    } else {
      request = { kind: 'browser' };
    }
    // a call's share belongs to the call
    if (context === 'call') await useCallStore.getState().startScreenShare(request);
    else await useVoiceStore.getState().startShare(request);
  };

  const screens = (sources ?? []).filter((s) => s.id.startsWith('screen:') || s.id.startsWith('display:'));
  const windows = (sources ?? []).filter((s) => s.id.startsWith('window:'));
  const tabs: Array<[Tab, string]> = [
    ...(mode === 'camera' ? [] : ([['screens', 'Screens']] as Array<[Tab, string]>)),
    ...(offered && mode !== 'camera' ? ([['applications', 'Applications']] as Array<[Tab, string]>) : []),
    ['devices', 'Devices'],
  ];
  const tile = (key: string, title: string, sub: string | null, selected: boolean, onPick: () => void, thumbnail: string | null = null, badge: string | null = null) => (
    <button key={key} type="button" aria-pressed={selected} onClick={onPick} className={`flex flex-col items-start rounded border p-2 text-left text-sm ${selected ? 'border-accent' : 'border-border'}`}>
      {thumbnail && <img src={thumbnail} alt="" className="mb-1 max-h-20" />}
      <span className="font-semibold">
        {title}
        {badge && <span className="ml-1 rounded bg-accent-fill px-1 text-[10px] text-white">{badge}</span>}
      </span>
      {sub && <span className="text-xs text-text-hint">{sub}</span>}
    </button>
  );
  const recommended = recommendedMonitor(game, captureMode, screens);
  const replaced = choice?.kind === 'desktop' ? sharedDesktopSource(choice, captureMode, game, screens).note : null;
  const browserTile = () => tile('browser', 'Browser share picker', 'Pick source with browser prompt', choice?.kind === 'browser', () => setChoice({ kind: 'browser' }));

  return (
    <div className="flex flex-col gap-3" data-testid="screenshare-picker">
      {mode === 'manage' && (
        <div className="flex flex-col gap-2">
          <div className="flex gap-2">
            <Button
              variant="danger"
              onClick={() => {
                onDone();
                void useVoiceStore.getState().stopShare();
              }}
            >
              Stop Sharing
            </Button>
            {context === 'voice' && (
              <Button
                variant="secondary"
                title="Stop and restart the share to apply updated settings (resolution, fps, codec)"
                onClick={() => {
                  onDone();
                  void useVoiceStore.getState().restartShare();
                }}
              >
                Restream
              </Button>
            )}
          </div>
          <p className="text-sm text-text-hint">Or choose another source below.</p>
          <ScreenShareSettingsPanel />
        </div>
      )}
      <div role="tablist" className="flex gap-2">
        {tabs.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)} className={`rounded px-2 py-1 text-sm ${tab === id ? 'bg-bg-hover font-semibold' : ''}`}>
            {label}
          </button>
        ))}
      </div>
      <div className="grid grid-cols-2 gap-2" role="tabpanel">
        {tab === 'screens' &&
          (!byId
            ? browserTile()
            : sourceError
              ? <p className="text-danger">{sourceError}</p>
              : sources === null
                ? <p>Loading sources...</p>
                : screens.map((s) => tile(s.id, s.name, null, choice?.kind === 'desktop' && choice.id === s.id, () => setChoice({ kind: 'desktop', id: s.id, name: s.name }), s.thumbnail)))}
        {tab === 'applications' &&
          (sourceError ? (
            <p className="text-danger">{sourceError}</p>
          ) : sources === null ? (
            <p>Loading sources...</p>
          ) : (
            <>
              {recommended &&
                tile(`recommended:${recommended.source.id}`, 'Recommended monitor capture', recommended.label, choice?.kind === 'desktop' && choice.id === recommended.source.id, () =>
                  setChoice({ kind: 'desktop', id: recommended.source.id, name: recommended.source.name }),
                )}
              {windows.map((s) =>
                tile(s.id, s.name, null, choice?.kind === 'desktop' && choice.id === s.id, () => setChoice({ kind: 'desktop', id: s.id, name: s.name }), s.thumbnail, windowMatchesGame(s.name, game) ? 'WGC' : null),
              )}
            </>
          ))}
        {tab === 'devices' &&
          (deviceError ? (
            <p className="text-danger">{deviceError}</p>
          ) : devices === null ? (
            <div>
              <p>Probing devices...</p>
              {offered && byId && <p className="text-xs text-text-hint">Checking Windows capture devices through Vantoria Encoding.</p>}
            </div>
          ) : devices.length === 0 ? (
            <p>No video devices found.</p>
          ) : (
            devices.map((d, i) => tile(d.deviceId, d.label || `Video device ${i + 1}`, null, choice?.kind === 'device' && choice.device.deviceId === d.deviceId, () => chooseDevice(d)))
          ))}
      </div>

      {choice && (
        <section className="flex flex-col gap-2 rounded bg-bg-deepest p-2 text-sm" aria-label={mode === 'camera' ? 'Camera Settings' : 'Source Settings'}>
          <h4 className="font-semibold">{mode === 'camera' ? 'Camera Settings' : context === 'call' ? 'Screenshare Settings' : 'Source Settings'}</h4>
          {choice.kind === 'device' && mode !== 'camera' && (
            <>
              <label className="flex flex-col gap-1">
                <span>Audio input</span>
                <Select aria-label="Audio input" className="rounded bg-bg-sidebar px-2 py-1" value={audioInput} onChange={(e) => setAudioInput(e.target.value)}>
                  <option value="">No audio</option>
                  {inputs
                    .filter((i) => i.kind === 'audioinput')
                    .map((i) => (
                      <option key={i.deviceId} value={i.deviceId}>
                        {i.label || i.deviceId}
                      </option>
                    ))}
                </Select>
              </label>
              {audioInput && <p className="text-xs text-text-hint">Device audio will be captured.</p>}
            </>
          )}
          {context === 'call' && mode !== 'camera' && (
            <div className="flex gap-2">
              <label className="flex flex-col gap-1">
                <span>Frame Rate</span>
                <Select aria-label="Frame Rate" className="rounded bg-bg-sidebar px-2 py-1" value={fps} onChange={(e) => setFps(Number(e.target.value) as typeof fps)}>
                  {[24, 48, 60].map((n) => (
                    <option key={n} value={n}>
                      {n} fps
                    </option>
                  ))}
                </Select>
              </label>
              <label className="flex flex-col gap-1">
                <span>Resolution</span>
                <Select aria-label="Resolution" className="rounded bg-bg-sidebar px-2 py-1" value={resolution} onChange={(e) => setResolution(Number(e.target.value) as typeof resolution)}>
                  {[720, 1080, 1440].map((n) => (
                    <option key={n} value={n}>
                      {n}p
                    </option>
                  ))}
                </Select>
              </label>
            </div>
          )}
          {choice.kind === 'desktop' && (
            <label className="flex flex-col gap-1">
              <span>Desktop capture</span>
              <Select aria-label="Desktop capture" className="rounded bg-bg-sidebar px-2 py-1" value={captureMode} onChange={(e) => setCaptureMode(e.target.value as DesktopCaptureMode)}>
                {DESKTOP_CAPTURE_MODES.map((m) => (
                  <option key={m} value={m}>
                    {CAPTURE_MODE_LABELS[m]}
                  </option>
                ))}
              </Select>
              {replaced && <span className="text-xs text-text-hint">{replaced}</span>}
            </label>
          )}
          {choice.kind !== 'device' && (
            <>
              <label className="flex items-center gap-2">
                <Checkbox
                  checked={!audio}
                  disabled={choice.kind === 'desktop' && choice.id.startsWith('window:') && offered && !appAudio}
                  onChange={(e) => setAudio(!e.target.checked)}
                />
                Disable audio capture
              </label>
              <p className="text-xs text-text-hint">
                {!audio
                  ? 'This share will publish No audio.'
                  : choice.kind === 'desktop' && choice.id.startsWith('window:')
                    ? appAudio
                      ? 'App audio will be captured when this share starts.'
                      : 'This app share will publish No audio until native app-audio capture is available.'
                    : 'System audio will be captured when this share starts.'}
              </p>
              {choice.kind === 'browser' && (
                <p className="text-xs text-text-hint">The browser share prompt chooses the screen, window, or tab. Audio availability depends on what the browser exposes for that source.</p>
              )}
            </>
          )}
          <div>
            <Button onClick={() => void letsGo()}>{mode === 'camera' ? 'Turn Camera On' : "Let's Go"}</Button>
          </div>
        </section>
      )}
      {mode === 'pick' && context === 'voice' && !sharing && <ScreenShareSettingsPanel />}
    </div>
  );
}
