import { useEffect } from 'react';
import { analyseTrack } from '../../audio/pageContext';
import { detectorStep, freshDetector, OWN_DETECTOR, REMOTE_DETECTOR, rms } from '../../calls/callRules';

/**
 * Runs the call speaking detector over `stream` each animation frame and
 * reports changes. No stream, no audio track, all tracks disabled or `enabled`
 * false report not speaking.
 */
export function useCallSpeaking(stream: MediaStream | null, kind: 'own' | 'remote', enabled: boolean, report: (speaking: boolean) => void): void {
  useEffect(() => {
    const tracks = stream?.getAudioTracks() ?? [];
    if (!stream || !enabled || tracks.length === 0 || !tracks.some((t) => t.enabled) || typeof AudioContext !== 'function') {
      report(false);
      return;
    }
    const params = kind === 'own' ? OWN_DETECTOR : REMOTE_DETECTOR;
    const reading = analyseTrack(tracks.find((t) => t.enabled) ?? tracks[0], 512, params.smoothing);
    const { analyser } = reading;
    const frame = new Float32Array(analyser.fftSize);
    let state = freshDetector();
    let last = false;
    let raf = 0;
    const tick = () => {
      analyser.getFloatTimeDomainData(frame);
      state = detectorStep(state, rms(frame), params);
      if (state.speaking !== last) {
        last = state.speaking;
        report(last);
      }
      raf = requestAnimationFrame(tick);
    };
    raf = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(raf);
      reading.stop();
      if (last) report(false);
    };
    // `report` is read fresh from the caller each change of the inputs
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stream, kind, enabled]);
}
