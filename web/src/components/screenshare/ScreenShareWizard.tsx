import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { desktopCall, hasDesktopMember } from '../../lib/desktop';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { captureScreenShareSource, desktopSourcesOffered, listShareVideoDevices, widthFor } from '../../media/share/shareCapture';
import { bandwidthNeed, bestResult, presetForUpload, runVerdict, testPlan, type Encoder, type FpsStrategy, type TestProfile, type TestResult } from '../../media/share/shareRules';
import { Button, Modal, Select } from '../ui';
import { GpuSelect, readGpus } from './ScreenShareSettingsPanel';
import { restartAndReconnect } from './shareSettings';

// The setup wizard: what the user streams, the target, the upload speed, an
// optional measured test of capture profiles, and the settings it applies.
// It runs as a dialog of the app or alone in the wizard window.

const QUICK_MS = 5_000;
const FULL_MS = 60_000;
const SOURCE_TIMEOUT_MS = 15_000;
const PROBE_BYTES = 2 * 1024 * 1024;
/** Where the upload probe posts its 2 MiB (a build setting). */
const UPLOAD_PROBE_URL: string = import.meta.env.VITE_VANTORIA_UPLOAD_PROBE_URL || 'https://speed.cloudflare.com/__up';

type Step = 'streaming' | 'video' | 'internet' | 'run' | 'result';
type SourceKind = 'application' | 'screen' | 'device';
interface Probe {
  desktop: boolean;
  nativeOk: boolean;
  nativeReason: string | null;
  chromiumHwEncode: boolean;
  requiresRestart: boolean;
  currentBackend: string;
}
interface WizardSource {
  id: string;
  name: string;
  kind: SourceKind;
  nativeOnly: boolean;
}
interface Result extends TestResult {
  id: string;
  mode: 'quick' | 'full';
  sourceName: string;
  width: number;
  height: number;
}

const record = (x: unknown): Record<string, unknown> => (typeof x === 'object' && x !== null && !Array.isArray(x) ? (x as Record<string, unknown>) : {});
const PRESET_NAMES = { quality: 'Quality', efficiency: 'Efficiency', compressed: 'Compressed' } as const;
const nowMs = () => Date.now();
const encoderName = (e: Encoder) => (e === 'vantoria' ? 'Vantoria Encoding' : 'Browser');

/** The resolution the display suggests: 1440 from 1200 pixel lines, 1080 from 900, else 720. */
export function displayResolution(screenHeight: number, availHeight: number, ratio: number): 720 | 1080 | 1440 {
  const h = Math.max(screenHeight, availHeight);
  const px = Math.max(h, Math.round(h * ratio));
  return px >= 1200 ? 1440 : px >= 900 ? 1080 : 720;
}

export interface Recommendation {
  gpuEncoding: boolean;
  profile: 'high';
  resolution: number;
  fps: number;
  preset: 'quality' | 'efficiency' | 'compressed';
  codec: 'h264';
  encoderBackend: 'd3d11' | 'vulkan';
}

export function recommend(o: { probe: Probe; kind: SourceKind; resolution: number; strategy: FpsStrategy; upload: number | null }): Recommendation & { encoder: Encoder } {
  const encoder: Encoder = !o.probe.desktop || o.kind === 'screen' ? 'chromium' : o.probe.nativeOk ? 'vantoria' : 'chromium';
  const resolution = encoder === 'chromium' ? Math.min(o.resolution, 1080) : o.resolution;
  const fps = o.strategy === '24' ? 24 : o.strategy === '48' ? 48 : 60;
  const hw = o.probe.chromiumHwEncode;
  const encoderBackend = o.probe.currentBackend === 'vulkan' ? (hw ? 'vulkan' : 'd3d11') : hw || o.probe.currentBackend !== 'd3d11' ? 'd3d11' : 'vulkan';
  return { encoder, gpuEncoding: encoder === 'vantoria', profile: 'high', resolution, fps, preset: presetForUpload(o.upload, resolution, fps), codec: 'h264', encoderBackend };
}

/** Whether applying needs a relaunch: only where a native path exists and it changes, or the probe asks for one. */
export function needsRestart(o: { desktop: boolean; nativeOk: boolean; requiresRestart: boolean; nativeBefore: boolean; nativeAfter: boolean }): boolean {
  return o.desktop && ((o.nativeOk && o.nativeBefore !== o.nativeAfter) || o.requiresRestart);
}

async function probeUpload(): Promise<{ mbps: number | null; note: string | null }> {
  try {
    const started = performance.now();
    const response = await fetch(UPLOAD_PROBE_URL, { method: 'POST', body: new Uint8Array(PROBE_BYTES), cache: 'no-store', mode: 'cors' });
    if (!response.ok) throw new Error(String(response.status));
    const seconds = Math.max(0.1, (performance.now() - started) / 1000);
    return { mbps: Math.max(0.1, Math.round(((PROBE_BYTES * 8) / seconds / 1_000_000) * 10) / 10), note: null };
  } catch {
    const downlink = (navigator as Navigator & { connection?: { downlink?: number } }).connection?.downlink;
    if (typeof downlink === 'number' && downlink > 0) {
      return { mbps: Math.max(0.1, Math.round(downlink * 0.55 * 10) / 10), note: 'Upload probe was blocked, so the wizard used the browser network estimate.' };
    }
    return { mbps: null, note: 'Could not run the upload probe. Enter your upload speed manually to continue.' };
  }
}

type LogLevel = 'info' | 'warn' | 'error';

/**
 * The wizard's diagnostics: when the program asks for capture-test debugging, each event goes to its client debug
 * log and to the console. The program is asked once per wizard.
 */
function useWizardLog(): (level: LogLevel, message: string, details?: Record<string, unknown>) => void {
  const enabled = useRef<Promise<boolean> | null>(null);
  return useCallback((level, message, details = {}) => {
    enabled.current ??= hasDesktopMember('captureTestDebugEnabled') ? desktopCall('captureTestDebugEnabled').then((v) => v === true) : Promise.resolve(false);
    void enabled.current.then((on) => {
      if (!on) return;
      (level === 'info' ? console.info : console.warn)('[screenshare-wizard]', message, details);
      void desktopCall('clientDebugLog', { at: new Date().toISOString(), level, scope: 'screenshare-wizard', message, details });
    });
  }, []);
}

export function ScreenShareWizard({ standalone = false, onClose }: { standalone?: boolean; onClose: () => void }) {
  const settings = useSettingsStore();
  const desktop = desktopSourcesOffered();
  const [step, setStep] = useState<Step>('streaming');
  const [probe, setProbe] = useState<Probe | null>(null);
  const [kind, setKind] = useState<SourceKind>('application');
  const defaultResolution = useMemo(() => displayResolution(window.screen?.height ?? 0, window.screen?.availHeight ?? 0, window.devicePixelRatio || 1), []);
  const [resolution, setResolution] = useState<number>(defaultResolution);
  const [strategy, setStrategy] = useState<FpsStrategy>('adaptive-framerate');
  const [upload, setUpload] = useState<number | null>(null);
  const [uploadText, setUploadText] = useState('');
  const [uploadNote, setUploadNote] = useState<string | null>(null);
  const [sources, setSources] = useState<WizardSource[]>([]);
  const [sourceId, setSourceId] = useState<string>('');
  const [results, setResults] = useState<Result[]>([]);
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [applied, setApplied] = useState<{ restart: boolean } | null>(null);
  const [gpus, setGpus] = useState<ReturnType<typeof readGpus>>([]);
  const cancelled = useRef(false);
  const preview = useRef<HTMLVideoElement | null>(null);
  const log = useWizardLog();
  useEffect(() => log('info', `step ${step}`), [log, step]);

  useEffect(() => {
    let live = true;
    void (async () => {
      setGpus(readGpus(await desktopCall('listScreenShareGpus')));
      let next: Probe = { desktop, nativeOk: false, nativeReason: null, chromiumHwEncode: false, requiresRestart: false, currentBackend: 'auto' };
      if (desktop) {
        const [support, encoding] = await Promise.all([
          desktopCall('getNativeWhipPublisherSupport', { forceRefresh: false }),
          desktopCall('getScreenShareVideoEncoding'),
        ]);
        const sup = record(support);
        const enc = record(encoding);
        next = {
          desktop,
          nativeOk: sup.ok === true,
          nativeReason: support === undefined ? 'native-publisher-check-failed' : typeof sup.reason === 'string' ? sup.reason : null,
          chromiumHwEncode: record(enc.diagnostics).hardwareEncodeAvailable === true,
          requiresRestart: enc.requiresRestart === true,
          currentBackend: typeof enc.encoderBackend === 'string' ? enc.encoderBackend : 'auto',
        };
      }
      if (!live) return;
      log('info', 'probe finished', { ...next });
      setProbe(next);
      const list: WizardSource[] = [];
      if (desktop) {
        const reply = await desktopCall('getDesktopSources', { types: ['screen', 'window'], includeWindowThumbnails: false });
        for (const s of Array.isArray(reply) ? reply : []) {
          const r = record(s);
          if (typeof r.id !== 'string') continue;
          const k: SourceKind | null = r.id.startsWith('window:') ? 'application' : r.id.startsWith('screen:') || r.id.startsWith('display:') ? 'screen' : null;
          if (k) list.push({ id: r.id, name: typeof r.name === 'string' ? r.name : r.id, kind: k, nativeOnly: false });
        }
      }
      const devices = await listShareVideoDevices({ native: desktop ? 'include' : 'skip', timeoutMs: 10_000 });
      devices.forEach((d, i) => list.push({ id: d.deviceId, name: d.label || `Video device ${i + 1}`, kind: 'device', nativeOnly: d.nativeOnly }));
      if (live) setSources(list);
    })();
    return () => {
      live = false;
    };
  }, [desktop, log]);

  const recommendation = probe ? recommend({ probe, kind, resolution, strategy, upload }) : null;
  const ofKind = sources.filter((s) => s.kind === kind);
  const selected = ofKind.find((s) => s.id === sourceId) ?? ofKind[0] ?? null;
  const plan = recommendation && probe ? testPlan({ encoder: recommendation.encoder, resolution, strategy, desktop: probe.desktop, nativeOk: probe.nativeOk }) : [];
  const best = bestResult(results);

  const runProfile = async (profile: TestProfile, mode: 'quick' | 'full', index: number, total: number): Promise<Result> => {
    const source = selected!;
    const label = `${profile.encoder === 'vantoria' ? 'Vantoria Encoding' : 'Browser'} on ${source.name} ${profile.resolution}p${profile.fps}`;
    setRunning(`Starting ${label} (${index}/${total})...`);
    let late = false;
    const capture = captureScreenShareSource({
      kind: source.kind === 'device' ? 'device' : 'desktop',
      ...(source.kind === 'device' ? { deviceId: source.id } : { sourceId: source.id }),
      width: widthFor(profile.resolution),
      height: profile.resolution,
      frameRate: profile.fps,
      includeAudio: false,
    }).then((r) => {
      if (late || cancelled.current) r.stream.getTracks().forEach((t) => t.stop());
      return r.stream;
    });
    const stream = await Promise.race([capture, new Promise<null>((resolve) => setTimeout(() => resolve(null), SOURCE_TIMEOUT_MS))]);
    if (!stream) {
      late = true;
      throw new Error('Desktop capture did not return a source. Try again or restart the desktop dev client.');
    }
    try {
      if (cancelled.current) throw new Error('Capture test cancelled.');
      const video = preview.current;
      if (!video) throw new Error('Preview element missing.');
      video.srcObject = stream;
      await video.play().catch(() => {});
      const started = performance.now();
      const startFrames = video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0;
      const duration = mode === 'quick' ? QUICK_MS : FULL_MS;
      let shownAt = 0;
      while (performance.now() - started < duration) {
        if (cancelled.current) throw new Error('Capture test cancelled.');
        await new Promise((r) => setTimeout(r, 250));
        const now = performance.now();
        if (now - shownAt >= 900) {
          shownAt = now;
          const live = ((video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0) - startFrames) / ((now - started) / 1000);
          setRunning(`Testing ${label} (${index}/${total})... ${live.toFixed(1)}`);
        }
      }
      const seconds = (performance.now() - started) / 1000;
      const measuredFps = Math.round((((video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0) - startFrames) / seconds) * 10) / 10;
      const settingsNow = stream.getVideoTracks()[0]?.getSettings() ?? {};
      const { verdictFps, passed } = runVerdict(measuredFps, profile.fps);
      return {
        ...profile,
        id: [Date.now(), mode, profile.encoder, source.kind, profile.resolution, profile.fps].join('-'),
        mode,
        sourceName: source.name,
        measuredFps,
        verdictFps,
        passed,
        width: settingsNow.width ?? widthFor(profile.resolution),
        height: settingsNow.height ?? profile.resolution,
      };
    } finally {
      stream.getTracks().forEach((t) => t.stop());
      if (preview.current) preview.current.srcObject = null;
    }
  };

  const runTest = async (mode: 'quick' | 'full') => {
    if (!recommendation || !selected) return;
    cancelled.current = false;
    setError(null);
    const profiles = mode === 'quick' ? [{ encoder: recommendation.encoder, resolution: recommendation.resolution, fps: recommendation.fps }] : plan;
    log('info', `${mode} test started`, { source: selected.name, sourceKind: selected.kind, profiles });
    const done: Result[] = [];
    for (const [i, profile] of profiles.entries()) {
      if (cancelled.current) break;
      try {
        const result = await runProfile(profile, mode, i + 1, profiles.length);
        log('info', 'profile measured', { ...result });
        done.push(result);
        setResults([...done]);
      } catch (e) {
        const message = e instanceof Error && e.message ? e.message : 'Capture test failed.';
        log('error', 'profile failed', { profile, error: message });
        setError(message);
      }
    }
    log('info', cancelled.current ? `${mode} test cancelled` : `${mode} test finished`, { results: done.length });
    setRunning(null);
    if (done.length === 0 && !cancelled.current) setError((prev) => prev ?? 'Capture test failed.');
    if (done.length > 0) setStep('result');
  };

  const apply = async () => {
    if (!recommendation || !probe) return;
    const chosen = best;
    const native = chosen ? chosen.encoder === 'vantoria' : recommendation.gpuEncoding;
    const restart = needsRestart({ desktop: probe.desktop, nativeOk: probe.nativeOk, requiresRestart: probe.requiresRestart, nativeBefore: settings.screenShareNativeWhipEnabled, nativeAfter: native });
    const fps = (chosen ? chosen.verdictFps : recommendation.fps) as 24 | 48 | 60;
    const res = (chosen ? chosen.resolution : recommendation.resolution) as 720 | 1080 | 1440;
    const s = useSettingsStore.getState();
    s.setScreenshareFps(fps);
    s.setScreenshareResolution(res);
    s.setScreenshareQualityPreset(recommendation.preset);
    s.setScreenshareCodecPreference('h264');
    s.setScreenshareDegradationPreference(strategy === 'adaptive-resolution' ? 'maintain-resolution' : 'maintain-framerate');
    s.setScreenShareNativeWhipEnabled(native);
    s.setScreenShareNativeProfile('high');
    s.setScreenShareSimulcastEnabled(true);
    if (probe.desktop) {
      s.setScreenShareEncoderBackend(recommendation.encoderBackend);
      if (hasDesktopMember('setScreenShareVideoEncoding')) await desktopCall('setScreenShareVideoEncoding', { hardwareEncoding: true, encoderBackend: recommendation.encoderBackend });
    }
    s.setScreenshareWizardCompletedAt(nowMs());
    log('info', 'settings applied', { fps, resolution: res, preset: recommendation.preset, native, restart, tested: chosen !== null });
    setApplied({ restart });
    setStep('result');
  };

  const order: Step[] = ['streaming', 'video', 'internet', 'run', 'result'];
  const canNext = step === 'streaming' ? probe !== null && recommendation !== null : step === 'video' ? recommendation !== null : true;
  const needs = (preset: 'quality' | 'efficiency' | 'compressed') => bandwidthNeed(preset, recommendation?.resolution ?? resolution, recommendation?.fps ?? 60);

  const body = (
    <div className="flex flex-col gap-3 text-sm" data-testid="screenshare-wizard-body">
      {standalone && <p className="text-text-hint">Runs in a separate utility window so long capture tests do not block the main app UI.</p>}
      {step === 'streaming' && (
        <>
          <h3 className="text-base font-semibold">Streaming Information</h3>
          <p>What do you stream most often?</p>
          {(
            [
              ['application', 'Application', 'Minecraft, web browsers, Roblox, and other app windows. Best paired with Vantoria Encoding when available.'],
              ['screen', 'Screen Capture', 'Whole-screen capture. Desktop clients use Vantoria Encoding when available; browser fallback stays available.'],
              ['device', 'Capture Device', 'Capture cards and cameras usually output a stable framerate. Best paired with Vantoria Encoding when available.'],
            ] as Array<[SourceKind, string, string]>
          ).map(([k, title, text]) => {
            const enc = probe ? recommend({ probe, kind: k, resolution, strategy, upload }).encoder : 'chromium';
            return (
              <button key={k} type="button" aria-pressed={kind === k} onClick={() => setKind(k)} className={`rounded border p-2 text-left ${kind === k ? 'border-accent' : 'border-border'}`}>
                <span className="font-semibold">{title}</span> <span className="rounded bg-bg-deepest px-1 text-xs">{encoderName(enc)}</span>
                <span className="block text-xs text-text-hint">{text}</span>
              </button>
            );
          })}
          <p className="text-xs text-text-hint">The information you give the wizard determines the starting encoder and test plan for this system.</p>
          {!probe ? (
            <p>Probing encoders...</p>
          ) : (
            <>
              <p>
                {probe.nativeOk
                  ? 'Vantoria custom encoder (GPU) available - up to 1440p60.'
                  : `Vantoria custom encoder unavailable${probe.nativeReason ? ` (${probe.nativeReason === 'native-publisher-check-failed' ? 'native publisher check failed' : probe.nativeReason})` : ''} - using browser encoder (up to 1080p60; lower targets may be steadier).`}
              </p>
              <p>
                {!probe.desktop
                  ? 'Browser client: the browser handles encoding.'
                  : probe.chromiumHwEncode
                    ? `Browser hardware encode active (${recommendation?.encoderBackend}).`
                    : `Browser hardware encode not active - wizard will set ${recommendation?.encoderBackend}.`}
              </p>
            </>
          )}
        </>
      )}
      {step === 'video' && recommendation && (
        <>
          <h3 className="text-base font-semibold">Video Settings</h3>
          <p>Based on your streaming type, this setup should use {encoderName(recommendation.encoder)}. Now choose the resolution and framerate you want to output.</p>
          <label className="flex flex-col gap-1">
            <span className="font-semibold">Resolution</span>
            <Select aria-label="Resolution" className="rounded bg-bg-deepest px-2 py-1" value={resolution} onChange={(e) => setResolution(Number(e.target.value))}>
              {[defaultResolution, ...[1440, 1080, 720].filter((r) => r !== defaultResolution)].map((r) => (
                <option key={r} value={r}>
                  {r === defaultResolution ? `Current screen resolution (${r}p)` : `${r}p`}
                </option>
              ))}
            </Select>
          </label>
          <p>
            Selected target: {recommendation.resolution}p{recommendation.fps} - {encoderName(recommendation.encoder)} - {PRESET_NAMES[recommendation.preset]} bitrate
          </p>
          {recommendation.encoder === 'chromium' && resolution > 1080 && (
            <p className="text-xs text-warning">Browser screen capture is limited to 1080p60 in Vantoria right now. Use Vantoria Encoding, or choose 720p / 48 FPS if browser capture is unstable.</p>
          )}
          {recommendation.encoder === 'vantoria' && <GpuChoice gpus={gpus} />}
          <div className="grid grid-cols-2 gap-2" role="radiogroup" aria-label="FPS">
            {(
              [
                ['adaptive-framerate', '60 or 48 FPS', 'Prefer 60 FPS when possible.'],
                ['adaptive-resolution', '60 or 48 FPS', 'Prefer resolution when possible.'],
                ['60', '60 FPS', 'Use this exact target unless the test proves it cannot hold.'],
                ['48', '48 FPS', 'Use this exact target unless the test proves it cannot hold.'],
                ['24', '24 FPS', 'Use this exact target unless the test proves it cannot hold.'],
              ] as Array<[FpsStrategy, string, string]>
            ).map(([v, title, text]) => (
              <button key={v} type="button" role="radio" aria-checked={strategy === v} onClick={() => setStrategy(v)} className={`rounded border p-2 text-left ${strategy === v ? 'border-accent' : 'border-border'}`}>
                <span className="font-semibold">{title}</span>
                <span className="block text-xs text-text-hint">{text}</span>
              </button>
            ))}
          </div>
        </>
      )}
      {step === 'internet' && (
        <>
          <h3 className="text-base font-semibold">Internet Speed</h3>
          <div>
            <Button
              variant="secondary"
              onClick={async () => {
                const r = await probeUpload();
                log(r.note ? 'warn' : 'info', 'upload probe', { mbps: r.mbps, note: r.note });
                setUploadNote(r.note);
                if (r.mbps !== null) {
                  setUpload(r.mbps);
                  setUploadText(String(r.mbps));
                }
              }}
            >
              Run Speed Test
            </Button>
          </div>
          {uploadNote && <p className="text-xs text-text-hint">{uploadNote}</p>}
          {uploadNote?.startsWith('Upload probe was blocked') && <p className="text-xs text-text-hint">Using a browser network estimate. Enter your real upload speed if you know it.</p>}
          <label className="flex flex-col gap-1">
            <span className="font-semibold">Upload Mbps</span>
            <input
              aria-label="Upload Mbps"
              placeholder="Example: 12"
              inputMode="decimal"
              className="rounded bg-bg-deepest px-2 py-1"
              value={uploadText}
              onChange={(e) => {
                setUploadText(e.target.value);
                const n = Number(e.target.value);
                setUpload(Number.isFinite(n) && n > 0 ? n : null);
              }}
            />
          </label>
          <div>
            <p className="font-semibold">Preset check</p>
            {(['compressed', 'efficiency', 'quality'] as const).map((p) => (
              <p key={p} className={upload !== null && upload < 1.15 * needs(p) ? 'text-danger' : ''}>
                {PRESET_NAMES[p]}: Needs about {needs(p)} Mbps
              </p>
            ))}
            <p>
              {upload === null
                ? 'No upload estimate yet. The simple setup will use the Efficiency preset.'
                : upload < 1.15 * needs('compressed')
                  ? `Your upload estimate is below the compressed preset target of about ${needs('compressed')} Mbps.`
                  : `${PRESET_NAMES[recommendation?.preset ?? 'efficiency']} fits your ${upload} Mbps upload estimate.`}
            </p>
            <p className="text-xs text-text-hint">
              For this target: Compressed ~{needs('compressed')} Mbps, Efficiency ~{needs('efficiency')} Mbps, Quality ~{needs('quality')} Mbps.
            </p>
          </div>
        </>
      )}
      {step === 'run' && (
        <>
          <h3 className="text-base font-semibold">Running the Test</h3>
          {desktop ? (
            ofKind.length === 0 ? (
              <p>{kind === 'application' ? 'No application windows found.' : kind === 'screen' ? 'Looking for screens...' : 'No video capture devices found.'}</p>
            ) : (
              <Select aria-label="Source" className="rounded bg-bg-deepest px-2 py-1" value={selected?.id ?? ''} onChange={(e) => setSourceId(e.target.value)}>
                {ofKind.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </Select>
            )
          ) : (
            <p>Capture testing needs the desktop/dev-launched client because browser sessions do not expose the same capture and GPU encoder path.</p>
          )}
          {selected?.nativeOnly && <p className="text-xs">Native device capture is available from the share picker, but this browser preview test cannot open it directly.</p>}
          <div className="rounded bg-bg-deepest p-2">
            <p className="font-semibold">Vantoria has an idea</p>
            <p>We recommend running the test. It checks browser fallback and Vantoria Encoding where available, then applies the result that fits this machine.</p>
            <p>
              Begin Test runs {plan.length} profile(s), about {plan.length} minute(s) total.
            </p>
            <p>Changing between browser fallback and Vantoria Encoding may require a client restart before streams use the new path.</p>
          </div>
          <div className="flex flex-wrap gap-2">
            <Button onClick={() => void apply()} disabled={running !== null}>
              Apply Simple Setup
            </Button>
            <Button variant="secondary" disabled={!desktop || !selected || selected.nativeOnly || running !== null} onClick={() => void runTest('full')}>
              Begin Test
            </Button>
            {running !== null && (
              <Button variant="secondary" onClick={() => (cancelled.current = true)}>
                Cancel Test
              </Button>
            )}
            <Button variant="secondary" disabled={!desktop || kind !== 'screen' || !selected || running !== null} onClick={() => void runTest('quick')}>
              Quick Screen Test
            </Button>
          </div>
          {running && <p>{running}</p>}
          {error && <p className="text-danger">{error}</p>}
          <video ref={preview} muted playsInline className="hidden" />
          {results.map((r) => (
            <p key={r.id} className="text-xs">
              {r.width}x{r.height} at {r.measuredFps} fps - verdict {r.verdictFps} fps
            </p>
          ))}
          <p className="text-xs text-text-hint">The full test may open a picker and will keep the selected source busy while it measures.</p>
        </>
      )}
      {step === 'result' && recommendation && (
        <>
          <h3 className="text-base font-semibold">Wizard Result</h3>
          <p>{applied ? 'Simple setup has been applied. Run the full test later if the stream is not stable.' : 'Review the measured result before applying it.'}</p>
          {best && (
            <div>
              <p className="font-semibold">Best result</p>
              <p>
                {best.passed
                  ? `Captured ${best.width}x${best.height} at ${best.measuredFps} fps - target reached.`
                  : `Captured ${best.width}x${best.height} at ${best.measuredFps} fps - below the ${best.fps} fps target; recommending ${best.verdictFps} fps instead.`}
              </p>
              <p>
                {best.sourceName} tested at {best.resolution}p{best.fps}.
              </p>
            </div>
          )}
          <div>
            <p className="font-semibold">Settings to apply</p>
            <p>
              Resolution: {best?.resolution ?? recommendation.resolution}p - Frame Rate: {best?.verdictFps ?? recommendation.fps} FPS
            </p>
            <p>Encoder: {encoderName(best?.encoder ?? recommendation.encoder)}</p>
            <p>Bitrate preset: {PRESET_NAMES[recommendation.preset]} - Simulcast: On</p>
            {probe?.desktop && <p>Browser backend: {recommendation.encoderBackend === 'vulkan' ? 'Vulkan' : 'Direct3D 11'}</p>}
          </div>
          {applied ? (
            <>
              <p className="text-success">Settings applied. Screenshare settings are now unlocked.</p>
              {applied.restart && (
                <>
                  <p>The encoder change requires a Client Restart to take effect.</p>
                  <Button onClick={() => void restartAndReconnect()}>Restart & Reconnect</Button>
                </>
              )}
              <div>
                <Button onClick={onClose}>Done</Button>
              </div>
            </>
          ) : (
            <div className="flex gap-2">
              <Button onClick={() => void apply()}>Looks good - Apply & Finish</Button>
              <Button variant="secondary" onClick={() => setStep('run')}>
                Adjust - run the test again
              </Button>
            </div>
          )}
        </>
      )}
      {step !== 'result' && (
        <div className="flex justify-between">
          <Button variant="secondary" disabled={step === 'streaming' || running !== null} onClick={() => setStep(order[order.indexOf(step) - 1])}>
            Back
          </Button>
          {step !== 'run' && (
            <Button disabled={!canNext || running !== null} onClick={() => setStep(order[order.indexOf(step) + 1])}>
              Next
            </Button>
          )}
        </div>
      )}
    </div>
  );
  return body;
}

/** The wizard as a dialog of the app (modal id "screenShareWizard"). */
export function ScreenShareWizardModal() {
  const open = useUIStore((s) => s.activeModal === 'screenShareWizard');
  const close = useUIStore((s) => s.closeModal);
  return (
    <Modal open={open} onClose={close} title="Screenshare Setup">
      {open && <ScreenShareWizard onClose={close} />}
    </Modal>
  );
}

/** The wizard alone, full window (the wizard window's page). */
export function ScreenShareWizardPage() {
  useEffect(() => {
    const before = document.title;
    document.title = 'Vantoria - Screenshare Setup';
    return () => {
      document.title = before;
    };
  }, []);
  return (
    <main className="flex h-full flex-col gap-3 overflow-auto p-6" data-testid="screenshare-wizard">
      <div className="flex items-center justify-between">
        <h2 className="text-lg font-semibold">Screenshare Setup</h2>
        <Button variant="secondary" aria-label="Close" onClick={() => window.close()}>
          ✕
        </Button>
      </div>
      <ScreenShareWizard standalone onClose={() => window.close()} />
    </main>
  );
}

/** The encoder GPU for the program's own encoder, with a note on the one in use. */
function GpuChoice({ gpus }: { gpus: ReturnType<typeof readGpus> }) {
  const gpuId = useSettingsStore((s) => s.screenShareGpuId);
  const chosen = gpus.find((g) => g.id === gpuId) ?? null;
  return (
    <div className="flex flex-col gap-1">
      <GpuSelect gpus={gpus} />
      <p className="text-xs">{chosen ? `Using ${chosen.label}.` : 'Using automatic encoder selection.'}</p>
      {chosen?.integrated && <p className="text-xs text-warning">This is an integrated GPU: a dedicated GPU usually holds higher resolutions and frame rates.</p>}
    </div>
  );
}
