import { useEffect, useState } from 'react';
import { desktopCall, hasDesktopMember, isDesktop } from '../../lib/desktop';
import { useSettingsStore } from '../../settings/store';
import type { CodecPreference, DegradationPreference, DesktopCaptureMode, EncoderBackend, NativeProfile, QualityPreset } from '../../settings/schema';
import { Button, Checkbox, Radio, Select } from '../ui';
import { openScreenshareWizard, restartAndReconnect, useShareSettingsSync } from './shareSettings';

// "Screenshare Settings": locked until the setup wizard has run once, then
// the frame rate, resolution, audio, bitrate preset, preferred target and,
// inside the desktop program, the encoder choices.

export interface Gpu {
  id: string;
  label: string;
  integrated: boolean;
  encoder: string | null;
}

interface NativeState {
  nativeOk: boolean;
  nativeReason: string | null;
  gpus: Gpu[];
  diagnostics: Record<string, unknown> | null;
  requiresRestart: boolean;
}

const record = (x: unknown): Record<string, unknown> => (typeof x === 'object' && x !== null && !Array.isArray(x) ? (x as Record<string, unknown>) : {});

export function readGpus(reply: unknown): Gpu[] {
  const list = Array.isArray(record(reply).gpus) ? (record(reply).gpus as unknown[]) : [];
  return list
    .map((g) => record(g))
    .filter((g) => typeof g.id === 'string' || typeof g.id === 'number')
    .map((g) => ({ id: String(g.id), label: typeof g.label === 'string' ? g.label : typeof g.name === 'string' ? g.name : String(g.id), integrated: g.integrated === true, encoder: typeof g.encoder === 'string' ? g.encoder : null }));
}

/** The diagnostics line of the browser encoder (nothing without diagnostics). */
export function diagnosticsLine(diagnostics: Record<string, unknown> | null): string | null {
  if (!diagnostics) return null;
  const profiles = Array.isArray(diagnostics.hardwareEncodeProfiles) ? diagnostics.hardwareEncodeProfiles.length : 0;
  if (diagnostics.hardwareEncodeAvailable === true && profiles > 0) return `Browser fallback encode available (${profiles} profile${profiles === 1 ? '' : 's'}).`;
  switch (diagnostics.reason) {
    case 'pending':
      return 'Browser fallback encode status is still being collected.';
    case 'no-video-encode-profiles':
      return 'Browser fallback encode unavailable: no video encode accelerator profiles were exposed.';
    case 'gpu-info-error':
      return 'Browser fallback encode diagnostics failed; the Vantoria encoder status is reported separately.';
  }
  if (typeof diagnostics.chromiumVideoEncode === 'string') return `Browser fallback encode unavailable: video_encode is ${diagnostics.chromiumVideoEncode}; the Vantoria encoder is checked separately.`;
  return 'Browser fallback encode unavailable in this desktop session.';
}

function LabelledSelect<T extends string | number>({ label, value, options, onChange, disabled }: { label: string; value: T; options: Array<[T, string]>; onChange: (v: T) => void; disabled?: boolean }) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="font-semibold">{label}</span>
      <Select
        aria-label={label}
        disabled={disabled}
        className="rounded bg-bg-deepest px-2 py-1"
        value={String(value)}
        onChange={(e) => {
          const chosen = options.find(([v]) => String(v) === e.target.value);
          if (chosen) onChange(chosen[0]);
        }}
      >
        {options.map(([v, text]) => (
          <option key={String(v)} value={String(v)}>
            {text}
          </option>
        ))}
      </Select>
    </label>
  );
}

/** The encoder GPU choice ("Auto" or one adapter); it writes the GPU and the encoder that adapter uses. */
export function GpuSelect({ gpus }: { gpus: readonly Gpu[] }) {
  const gpuId = useSettingsStore((st) => st.screenShareGpuId);
  const setGpu = useSettingsStore((st) => st.setScreenShareGpu);
  return (
    <LabelledSelect
      label="Encoder GPU"
      value={gpuId ?? ''}
      options={[['', gpus.length === 1 ? `Auto (best available) - ${gpus[0].label}` : 'Auto (best available)'], ...gpus.map((g): [string, string] => [g.id, g.integrated ? `${g.label} (integrated)` : g.label])]}
      onChange={(id) => setGpu(id || null, gpus.find((g) => g.id === id)?.encoder ?? null)}
    />
  );
}

function WizardButton() {
  return (
    <Button variant="secondary" title="Run a quick test to find the best settings for this machine" onClick={() => void openScreenshareWizard()}>
      Wizard Guide
    </Button>
  );
}

export function ScreenShareSettingsPanel() {
  useShareSettingsSync();
  const s = useSettingsStore();
  const desktop = isDesktop();
  const [native, setNative] = useState<NativeState>({ nativeOk: false, nativeReason: null, gpus: [], diagnostics: null, requiresRestart: false });
  const [restartPrompt, setRestartPrompt] = useState(false);

  useEffect(() => {
    if (!desktop) return;
    let live = true;
    void (async () => {
      const [encoding, support, gpus] = await Promise.all([
        hasDesktopMember('getScreenShareVideoEncoding') ? desktopCall('getScreenShareVideoEncoding') : Promise.resolve(undefined),
        desktopCall('getNativeWhipPublisherSupport', { forceRefresh: false }),
        desktopCall('listScreenShareGpus'),
      ]);
      if (!live) return;
      const enc = record(encoding);
      const settings = useSettingsStore.getState();
      if (typeof enc.hardwareEncoding === 'boolean') settings.setScreenShareHardwareEncoding(enc.hardwareEncoding);
      if (enc.encoderBackend === 'auto' || enc.encoderBackend === 'd3d11' || enc.encoderBackend === 'vulkan') settings.setScreenShareEncoderBackend(enc.encoderBackend);
      const sup = record(support);
      setNative({
        nativeOk: sup.ok === true,
        nativeReason: typeof sup.reason === 'string' ? sup.reason : support === undefined ? 'native-publisher-check-failed' : null,
        gpus: readGpus(gpus),
        diagnostics: Object.keys(record(enc.diagnostics)).length > 0 ? record(enc.diagnostics) : null,
        requiresRestart: enc.requiresRestart === true,
      });
    })();
    return () => {
      live = false;
    };
  }, [desktop]);

  if (s.screenshareWizardCompletedAt === null) {
    return (
      <section className="flex flex-col gap-3" data-testid="screenshare-settings" aria-label="Screenshare Settings">
        <h3 className="text-base font-semibold">Screenshare Settings</h3>
        <p className="text-sm text-text-secondary">Take the Wizard Guide first — a quick test (like OBS) that finds the best screenshare settings for this machine. Settings unlock afterwards.</p>
        <div>
          <WizardButton />
        </div>
      </section>
    );
  }

  const gpuOn = s.screenShareNativeWhipEnabled;
  const diagnostics = diagnosticsLine(native.diagnostics);
  const setBackend = async (backend: EncoderBackend) => {
    s.setScreenShareEncoderBackend(backend);
    const reply = record(await desktopCall('setScreenShareVideoEncoding', { hardwareEncoding: s.screenShareHardwareEncoding, encoderBackend: backend }));
    setNative((n) => ({ ...n, diagnostics: Object.keys(record(reply.diagnostics)).length > 0 ? record(reply.diagnostics) : n.diagnostics, requiresRestart: reply.requiresRestart === true }));
  };

  return (
    <section className="flex flex-col gap-3" data-testid="screenshare-settings" aria-label="Screenshare Settings">
      <div className="flex items-center justify-between">
        <h3 className="text-base font-semibold">Screenshare Settings</h3>
        <WizardButton />
      </div>
      <div className="grid grid-cols-2 gap-3">
        <LabelledSelect label="Frame Rate" value={s.screenshareFps} options={[[24, '24 FPS'], [48, '48 FPS'], [60, '60 FPS']]} onChange={(v) => s.setScreenshareFps(v)} />
        <LabelledSelect label="Resolution" value={s.screenshareResolution} options={[[720, '720p'], [1080, '1080p'], [1440, '1440p']]} onChange={(v) => s.setScreenshareResolution(v)} />
      </div>
      <label className="flex items-center gap-2 text-sm">
        <Checkbox checked={s.screenshareAudio} onChange={(e) => s.setScreenshareAudio(e.target.checked)} />
        Share system audio
      </label>

      <fieldset className="flex flex-col gap-1 text-sm">
        <legend className="font-semibold">Bitrate Settings</legend>
        <label className="flex items-center gap-2">
          <Checkbox checked={s.screenShareSimulcastEnabled} onChange={(e) => s.setScreenShareSimulcastEnabled(e.target.checked)} />
          Simulcast
        </label>
        {gpuOn && desktop && <p className="text-xs text-text-hint">This toggle applies to browser sharing. Vantoria Encoding simulcast is experimental and lives in Zib Lab.</p>}
        {(
          [
            ['quality', 'Quality'],
            ['efficiency', 'Efficiency (Default)'],
            ['compressed', 'Compressed'],
          ] as Array<[QualityPreset, string]>
        ).map(([preset, text]) => (
          <label key={preset} className="flex items-center gap-2">
            <Radio name="screenshare-preset" checked={s.screenshareQualityPreset === preset} onChange={() => s.setScreenshareQualityPreset(preset)} />
            {text}
          </label>
        ))}
      </fieldset>

      <fieldset className="flex flex-col gap-1 text-sm">
        <legend className="font-semibold">Preferred Target</legend>
        {(
          [
            ['maintain-framerate', 'Framerate', 'Framerate: Does not guarantee solid Resolution, Great for gaming.'],
            ['maintain-resolution', 'Resolution', 'Resolution: Does not guarantee solid framerate, great for streaming movies.'],
          ] as Array<[DegradationPreference, string, string]>
        ).map(([value, text, hint]) => (
          <label key={value} className="flex items-center gap-2" title={hint}>
            <Radio name="screenshare-target" checked={s.screenshareDegradationPreference === value} onChange={() => s.setScreenshareDegradationPreference(value)} />
            {text}
          </label>
        ))}
        <p className="text-xs text-text-hint">
          {s.screenshareDegradationPreference === 'maintain-resolution'
            ? 'Resolution: Does not guarantee solid framerate, great for streaming movies.'
            : 'Framerate: Does not guarantee solid Resolution, Great for gaming.'}
        </p>
      </fieldset>

      {desktop && (
        <fieldset className="flex flex-col gap-2 text-sm">
          <label className="flex items-center gap-2">
            <Checkbox
              checked={gpuOn}
              onChange={(e) => {
                s.setScreenShareNativeWhipEnabled(e.target.checked);
                // a relaunch only where the custom encoder exists: elsewhere nothing would change
                if (native.nativeOk) setRestartPrompt(true);
              }}
            />
            <span className="font-semibold">GPU Encoding</span>
          </label>
          <p className="text-xs text-text-hint">
            {gpuOn ? "Uses Vantoria's Custom Encoder. Can provide 1440p60 — depends on client hardware & speeds, not guaranteed." : 'Uses the browser encoder (up to 1080p60; stability depends on hardware).'}
          </p>
          {restartPrompt && (
            <div className="flex items-center gap-2 rounded bg-bg-deepest p-2" role="alert">
              <span>The setting "GPU Encoding" requires a Client Restart to take effect.</span>
              <Button onClick={() => void restartAndReconnect()}>Restart & Reconnect</Button>
              <Button variant="secondary" onClick={() => setRestartPrompt(false)}>
                Later
              </Button>
            </div>
          )}
          {gpuOn && (
            <>
              <GpuSelect gpus={native.gpus} />
              <LabelledSelect<NativeProfile>
                label="Backend Vantoria Encoding"
                value={s.screenShareNativeProfile}
                options={[
                  ['high', 'high (default) — Recommended for FPS Shooters or Capture Cards.'],
                  ['constrained-baseline', 'constrained-baseline'],
                  ['baseline', 'baseline'],
                  ['main', 'main'],
                ]}
                onChange={(v) => s.setScreenShareNativeProfile(v)}
              />
              <p className="text-xs text-text-hint">
                {native.nativeOk
                  ? 'Vantoria encoder ready: shares bypass browser encoding when server WHIP is available.'
                  : `Vantoria encoder unavailable: ${native.nativeReason ?? 'publisher support is still being checked.'}`}
              </p>
            </>
          )}
          <div className={gpuOn ? 'opacity-50' : ''}>
            {hasDesktopMember('getScreenShareVideoEncoding') && (
              <LabelledSelect<EncoderBackend>
                label="Backend Browser Encoding"
                value={s.screenShareEncoderBackend}
                options={[
                  ['auto', 'Auto (wizard will choose)'],
                  ['d3d11', 'Direct3D 11'],
                  ['vulkan', 'Vulkan'],
                ]}
                onChange={(v) => void setBackend(v)}
              />
            )}
            <LabelledSelect<CodecPreference>
              label="Browser Encoding Preferred"
              disabled={gpuOn}
              value={s.screenshareCodecPreference}
              options={[...(s.screenshareCodecPreference === 'auto' ? [['auto', 'Auto (legacy)'] as [CodecPreference, string]] : []), ['h264', 'Software H.264 (default)'], ['h265', 'H.265 HEVC'], ['vp8', 'VP8']]}
              onChange={(v) => s.setScreenshareCodecPreference(v)}
            />
            {!gpuOn && s.screenshareCodecPreference === 'h264' && <p className="text-xs text-text-hint">Notice: browser H.264 hardware encoding can be restricted; use GPU Encoding for a better streaming experience.</p>}
            {s.screenshareCodecPreference === 'h265' && <p className="text-xs text-danger">Warning: this MAY not allow any Browsers to view your Stream!</p>}
          </div>
          <LabelledSelect<DesktopCaptureMode>
            label="Desktop Capture Handling"
            disabled={gpuOn}
            value={s.screenShareDesktopCaptureMode}
            options={[...(s.screenShareDesktopCaptureMode === 'auto' ? [['auto', 'Auto (wizard will choose)'] as [DesktopCaptureMode, string]] : []), ['monitor-dxgi', 'DXGI'], ['window-wgc', 'WGC']]}
            onChange={(v) => s.setScreenShareDesktopCaptureMode(v)}
          />
          {diagnostics && <p className="text-xs text-text-hint">{diagnostics}</p>}
          {native.requiresRestart && <p className="text-xs text-warning">Encoder change requires a client restart to apply.</p>}
        </fieldset>
      )}
    </section>
  );
}
