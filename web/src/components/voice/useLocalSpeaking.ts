import { useEffect } from 'react';
import { analyseTrack, type TrackAnalyser } from '../../audio/pageContext';
import { initialSpeaking, rmsOfBytes, SPEAKING, speakingStep } from '../../voice/stageRules';
import { useVoiceStore } from '../../voice/store';

// The local speaking detector: reads the user's transmitted stream every
// animation frame while the channel view shows, and reports through
// `setSpeaking` for the user's id. Muted, deafened or all tracks disabled
// report not speaking.

export function useLocalSpeaking(active: boolean): void {
  const stream = useVoiceStore((s) => (active ? s.localStream : null));
  const selfId = useVoiceStore((s) => s.selfVoiceUserId);
  useEffect(() => {
    if (!stream || !selfId || stream.getAudioTracks().length === 0) return;
    const track = stream.getAudioTracks()[0];
    let reading: TrackAnalyser;
    try {
      reading = analyseTrack(track, SPEAKING.fftSize, SPEAKING.smoothing);
    } catch {
      return;
    }
    const { analyser } = reading;
    const samples = new Uint8Array(analyser.fftSize);
    let state = initialSpeaking();
    let frame = 0;
    const report = (speaking: boolean) => useVoiceStore.getState().setSpeaking(selfId, speaking);
    const tick = () => {
      frame = requestAnimationFrame(tick);
      const v = useVoiceStore.getState();
      if (v.selfMuted || v.selfDeafened || stream.getAudioTracks().every((t) => !t.enabled)) {
        state = { ...initialSpeaking(), floor: state.floor };
        report(false);
        return;
      }
      analyser.getByteTimeDomainData(samples);
      state = speakingStep(state, rmsOfBytes(samples));
      report(state.speaking);
    };
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      reading.stop();
      report(false);
    };
  }, [stream, selfId]);
}
