import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { buildMicrophonePipeline, captureMicrophone } from '../../audio/pipeline';
import { comboPills, KEYBINDS_DIALOG_ID, useKeybindStore } from '../../keybinds';
import { defaultSlots, slotsOf } from '../../keybinds/bindings';
import { useSettingsStore, type VoiceInputMode } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { useVoiceStore } from '../../voice/store';
import { updateVoiceInputDevice } from '../../voice/microphone';
import { pickRecordingFormat } from '../composer';
import { RadioCards, Section, SwitchRow } from './kit';
import { FieldSwitch } from './SimpleTabs';
import { levelOf, meterFraction, meterView, testSeconds, volumeUserName } from './voiceMeter';
import { NumberField, Select } from '../ui';

// the screen-share panel comes with the screen-share views, when the tab is shown
const ScreenShareSettingsPanel = lazy(() => import('../screenshare/lazy').then((m) => ({ default: m.ScreenShareSettingsPanel })));

const INPUT_MODES = [
  { value: 'voice_activity', label: 'Voice Activity' },
  { value: 'push_to_talk', label: 'Push To Talk' },
] as const;

const button = 'rounded-md bg-bg-hover px-3 py-1.5 text-sm hover:bg-accent/30 disabled:cursor-not-allowed disabled:opacity-50';
const DENIED = 'Microphone access denied';

/** The push-to-talk binding as text: its first bound combination, else the first default, else "Unbound". */
function usePushToTalkText(): string {
  const bindings = useKeybindStore((s) => s.bindings);
  const combo = slotsOf(bindings, 'voice_push_to_talk').find((c) => c !== null) ?? defaultSlots('voice_push_to_talk').find((c) => c !== null);
  return combo ? comboPills(combo).join(' + ') : 'Unbound';
}

interface Devices {
  inputs: MediaDeviceInfo[];
  outputs: MediaDeviceInfo[];
}

async function listDevices(): Promise<Devices> {
  const all = await navigator.mediaDevices.enumerateDevices();
  const real = (d: MediaDeviceInfo) => d.deviceId !== '' && d.deviceId !== 'default' && d.deviceId !== 'communications';
  return { inputs: all.filter((d) => d.kind === 'audioinput' && real(d)), outputs: all.filter((d) => d.kind === 'audiooutput' && real(d)) };
}

const stopAll = (stream: MediaStream | null) => stream?.getTracks().forEach((t) => t.stop());

function DeviceSelects({ onDenied }: { onDenied: () => void }) {
  const denied = useRef(onDenied);
  const input = useSettingsStore((s) => s.voiceInputDeviceId);
  const output = useSettingsStore((s) => s.voiceOutputDeviceId);
  const setOutput = useSettingsStore((s) => s.setVoiceOutputDeviceId);
  const [devices, setDevices] = useState<Devices>({ inputs: [], outputs: [] });
  const refresh = () => listDevices().then(setDevices, () => setDevices({ inputs: [], outputs: [] }));

  useEffect(() => {
    // once per showing of the tab: ask for the microphone so that the devices show their names
    let live = true;
    void (async () => {
      try {
        stopAll(await navigator.mediaDevices.getUserMedia({ audio: true }));
      } catch {
        if (live) denied.current();
      }
      if (live) await refresh();
    })();
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="grid gap-3 md:grid-cols-2">
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Microphone</span>
        <span className="flex gap-2">
          <Select
            className="min-w-0 flex-1 rounded-md border border-border bg-bg-input px-2 py-1.5"
            value={input ?? ''}
            onChange={(e) => void updateVoiceInputDevice(e.currentTarget.value || null)}
            data-testid="setting-voiceInputDeviceId"
          >
            <option value="">Default microphone</option>
            {devices.inputs.map((d) => (
              <option key={d.deviceId} value={d.deviceId}>
                {d.label || `Microphone ${d.deviceId.slice(0, 6)}`}
              </option>
            ))}
          </Select>
          <button type="button" className={button} aria-label="Refresh devices" onClick={() => void refresh()}>
            ↻
          </button>
        </span>
      </label>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Speaker</span>
        <Select
          className="rounded-md border border-border bg-bg-input px-2 py-1.5"
          value={output ?? ''}
          onChange={(e) => setOutput(e.currentTarget.value || null)}
          data-testid="setting-voiceOutputDeviceId"
        >
          <option value="">Default output</option>
          {devices.outputs.map((d) => (
            <option key={d.deviceId} value={d.deviceId}>
              {d.label || `Speaker ${d.deviceId.slice(0, 6)}`}
            </option>
          ))}
        </Select>
      </label>
    </div>
  );
}

/** Plays through the chosen output where the engine can route it; elsewhere the default output plays. */
function routeOutput(audio: HTMLAudioElement, deviceId: string | null) {
  const withSink = audio as HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };
  if (deviceId && typeof withSink.setSinkId === 'function') withSink.setSinkId(deviceId).catch(() => {});
}

function MicrophoneTest({ onDenied }: { onDenied: () => void }) {
  const [seconds, setSeconds] = useState(5);
  const [left, setLeft] = useState<number | null>(null);
  const [recording, setRecording] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const audio = useRef<HTMLAudioElement | null>(null);
  const cleanup = useRef<() => void>(() => {});

  useEffect(
    () => () => {
      cleanup.current();
      audio.current?.pause();
    },
    [],
  );
  useEffect(() => () => void (recording && URL.revokeObjectURL(recording)), [recording]);

  const record = async () => {
    const duration = testSeconds(seconds);
    setSeconds(duration);
    setError(null);
    const settings = useSettingsStore.getState();
    const format = pickRecordingFormat(typeof MediaRecorder === 'undefined' ? undefined : (t) => MediaRecorder.isTypeSupported(t));
    let stream: MediaStream;
    try {
      stream = await captureMicrophone(settings.voiceInputDeviceId, '[Settings]');
    } catch {
      onDenied();
      setError(DENIED);
      return;
    }
    const pipeline = await buildMicrophonePipeline(stream, settings).catch(() => null);
    const processed = pipeline?.processedStream ?? stream;
    let recorder: MediaRecorder;
    try {
      recorder = new MediaRecorder(processed, format.mimeType ? { mimeType: format.mimeType } : undefined);
    } catch {
      pipeline?.destroy();
      stopAll(stream);
      setError('Recording is not supported here.');
      return;
    }
    const chunks: Blob[] = [];
    const timer: { id?: ReturnType<typeof setInterval> } = {};
    const finish = () => {
      clearInterval(timer.id);
      pipeline?.destroy();
      stopAll(stream);
      setLeft(null);
    };
    cleanup.current = () => {
      if (recorder.state !== 'inactive') recorder.stop();
      finish();
    };
    recorder.ondataavailable = (e) => e.data.size > 0 && chunks.push(e.data);
    recorder.onstop = () => {
      finish();
      if (chunks.length > 0) setRecording(URL.createObjectURL(new Blob(chunks, { type: recorder.mimeType || format.mimeType || 'audio/webm' })));
    };
    recorder.start();
    setLeft(duration);
    const endAt = Date.now() + duration * 1000;
    timer.id = setInterval(() => {
      const remaining = Math.max(0, Math.ceil((endAt - Date.now()) / 1000));
      setLeft(remaining);
      if (remaining === 0 && recorder.state === 'recording') recorder.stop();
    }, 250);
  };

  const togglePlay = () => {
    if (!recording) return;
    if (playing) {
      audio.current?.pause();
      setPlaying(false);
      return;
    }
    audio.current?.pause();
    const element = new Audio(recording);
    audio.current = element;
    element.addEventListener('ended', () => setPlaying(false));
    routeOutput(element, useSettingsStore.getState().voiceOutputDeviceId);
    element.play().then(
      () => setPlaying(true),
      () => setPlaying(false),
    );
  };

  return (
    <div className="flex flex-wrap items-center gap-2 text-sm" data-testid="mic-test">
      <NumberField
        aria-label="Test length in seconds"
        className="w-16 rounded-md border border-border bg-bg-input px-2 py-1"
        value={seconds}
        onChange={(e) => setSeconds(e.currentTarget.valueAsNumber)}
        disabled={left !== null}
      />
      <button type="button" className={button} disabled={left !== null} onClick={() => void record()}>
        {left !== null ? `Recording ${left}s...` : `Record ${testSeconds(seconds)}s Test`}
      </button>
      {recording && left === null && (
        <button type="button" className={button} title={playing ? 'Stop' : 'Play'} aria-label={playing ? 'Stop' : 'Play'} onClick={togglePlay}>
          {playing ? '■' : '▶'}
        </button>
      )}
      {error && <span className="text-red-300" role="alert">{error}</span>}
    </div>
  );
}

/** The live input level against the gate threshold; runs while mounted. */
function GateMeter({ threshold }: { threshold: number }) {
  const deviceId = useSettingsStore((s) => s.voiceInputDeviceId);
  const [level, setLevel] = useState(-60);
  useEffect(() => {
    let stopped = false;
    let stream: MediaStream | null = null;
    let context: AudioContext | null = null;
    let frame = 0;
    void (async () => {
      try {
        stream = await captureMicrophone(deviceId, '[Settings]');
      } catch {
        return;
      }
      if (stopped) return stopAll(stream);
      context = new AudioContext({ sampleRate: 48_000 });
      const analyser = context.createAnalyser();
      analyser.fftSize = 1024;
      context.createMediaStreamSource(stream).connect(analyser);
      const samples = new Float32Array(analyser.fftSize);
      const tick = () => {
        if (stopped) return;
        analyser.getFloatTimeDomainData(samples);
        setLevel(levelOf(samples));
        frame = requestAnimationFrame(tick);
      };
      tick();
    })();
    return () => {
      stopped = true;
      cancelAnimationFrame(frame);
      stopAll(stream);
      void context?.close().catch(() => {});
    };
  }, [deviceId]);
  const view = meterView(level, threshold);
  return (
    <div className="flex flex-col gap-1" data-testid="gate-meter">
      <div className="relative h-3 overflow-hidden rounded bg-bg-input">
        <div className={`h-full ${view.open ? 'bg-green-500' : 'bg-text-muted'}`} style={{ width: `${view.fill * 100}%` }} />
        <div className="absolute top-0 h-full w-0.5 bg-amber-300" style={{ left: `${meterFraction(threshold) * 100}%` }} />
      </div>
      <div className="flex justify-between text-xs text-text-hint">
        <span>{view.text}</span>
        <span>Bar turns green when your mic is above the gate threshold. Set the threshold just below your voice level.</span>
      </div>
    </div>
  );
}

function UserVolumes() {
  const volumes = useSettingsStore((s) => s.voiceUserVolumes);
  const voiceUsers = useVoiceStore((s) => s.users);
  const setPeerVolume = useVoiceStore((s) => s.setPeerVolume);
  const clearPeerVolumes = useVoiceStore((s) => s.clearPeerVolumes);
  const rows = useMemo(
    () =>
      Object.entries(volumes)
        .map(([id, volume]) => ({ id, volume, name: volumeUserName(id, [Object.hasOwn(voiceUsers, id) ? voiceUsers[id].username : null]) }))
        .sort((a, b) => a.name.localeCompare(b.name)),
    [volumes, voiceUsers],
  );
  return (
    <Section title="Adjusted User Volumes" description="Saved per-user voice playback levels (default is 50%).">
      {rows.length === 0 ? (
        <p className="text-sm text-text-hint">No adjusted user volumes yet. Change a user volume from the voice tiles or right-click a voice member in the sidebar.</p>
      ) : (
        <>
          {rows.map((row) => (
            <div key={row.id} className="flex flex-wrap items-center gap-3 text-sm" data-testid="user-volume-row" data-user-id={row.id}>
              <span className="min-w-0 flex-1 truncate">
                {row.name} <span className="text-xs text-text-hint">{row.id}</span>
              </span>
              <span>{row.volume}%</span>
              <input
                type="range"
                min={0}
                max={300}
                step={5}
                value={row.volume}
                aria-label={`Volume of ${row.name}`}
                onChange={(e) => setPeerVolume(row.id, e.currentTarget.valueAsNumber)}
              />
              <button type="button" className={button} onClick={() => setPeerVolume(row.id, 50)}>
                Reset
              </button>
            </div>
          ))}
          <button type="button" className={`${button} self-start`} onClick={clearPeerVolumes}>
            Reset All
          </button>
        </>
      )}
    </Section>
  );
}

/** The voice tab: input mode, devices, microphone test, processing with the gate meter, saved user volumes. */
export function VoiceTab() {
  const mode = useSettingsStore((s) => s.voiceInputMode);
  const setMode = useSettingsStore((s) => s.setVoiceInputMode);
  const reconnect = useSettingsStore((s) => s.reconnectToRealtimeChannels);
  const setReconnect = useSettingsStore((s) => s.setReconnectToRealtimeChannels);
  const e2ee = useSettingsStore((s) => s.voiceCallE2EEEnabled);
  const gate = useSettingsStore((s) => s.noiseGateEnabled);
  const threshold = useSettingsStore((s) => s.noiseGateThreshold);
  const setThreshold = useSettingsStore((s) => s.setNoiseGateThreshold);
  const pttText = usePushToTalkText();
  const openModal = useUIStore((s) => s.openModal);
  const [denied, setDenied] = useState(false);
  const onDenied = () => setDenied(true);

  return (
    <>
      <Section title="Input Mode">
        <RadioCards<VoiceInputMode> name="Input Mode" choices={INPUT_MODES} value={mode} onChange={setMode} testId="setting-voiceInputMode" />
        <div className="flex items-center justify-between gap-3 text-sm">
          <span>
            <span className="font-medium">Push To Talk Keybind</span> <span className="text-text-hint">Current bind: {pttText}</span>
          </span>
          <button type="button" className={button} onClick={() => openModal(KEYBINDS_DIALOG_ID)}>
            Open Keybinds
          </button>
        </div>
        <SwitchRow label="Reconnect To Voice & Theater" checked={reconnect} onChange={setReconnect} testId="setting-reconnectToRealtimeChannels" />
      </Section>
      <Section title="Devices">
        {denied && (
          <p className="text-sm text-red-300" role="alert">
            {DENIED}
          </p>
        )}
        <DeviceSelects onDenied={onDenied} />
        <MicrophoneTest onDenied={onDenied} />
      </Section>
      <div className="mb-6">
        <Suspense fallback={null}>
          <ScreenShareSettingsPanel />
        </Suspense>
      </div>
      <Section title="Audio Processing">
        {/* nothing encrypts call media yet: the stored choice is kept, the switch cannot be turned on */}
        <SwitchRow
          label="Encrypt Voice and Calls End-to-End"
          checked={e2ee}
          onChange={() => {}}
          disabled
          note="E2EE - Unsupported in this browser"
          testId="setting-voiceCallE2EEEnabled"
        />
        <FieldSwitch spec={{ field: 'rnnoiseEnabled', label: 'AI Noise Suppression', description: 'Removes background noise from your microphone' }} />
        <FieldSwitch spec={{ field: 'noiseGateEnabled', label: 'Noise Gate', description: 'Mutes microphone below a volume threshold' }} />
        {gate && (
          <div className="flex flex-col gap-2">
            <label className="flex items-center gap-3 text-sm">
              <span className="font-medium">Gate Threshold</span>
              <span className="text-xs text-text-hint">-60</span>
              <input
                type="range"
                min={-60}
                max={-10}
                step={1}
                value={threshold}
                onChange={(e) => setThreshold(e.currentTarget.valueAsNumber)}
                data-testid="setting-noiseGateThreshold"
              />
              <span className="text-xs text-text-hint">-10 dB</span>
              <span>{threshold} dB</span>
            </label>
            <GateMeter threshold={threshold} />
          </div>
        )}
      </Section>
      <UserVolumes />
    </>
  );
}
