import { useEffect, useRef } from 'react';
import { routeToOutput } from '../../audio/playback';
import { useSettingsStore } from '../../settings/store';
import { streamVolumeOf, useVoiceStageStore, type StageStream } from '../../voice/stageStore';

// The audio of watched streams that are not on the stage: it keeps playing in
// the background at a quarter of the stream's volume.

export const SECONDARY_SHARE = 0.25;

export function SecondaryStreamAudio({ streams }: { streams: StageStream[] }) {
  return (
    <>
      {streams
        .filter((s) => s.stream.getAudioTracks().length > 0)
        .map((s) => (
          <SecondaryAudio key={s.id} stream={s} />
        ))}
    </>
  );
}

function SecondaryAudio({ stream }: { stream: StageStream }) {
  const ref = useRef<HTMLAudioElement>(null);
  const volume = useVoiceStageStore((s) => streamVolumeOf(s.streamAudioVolumeById, stream.id));
  const output = useSettingsStore((s) => s.voiceOutputDeviceId);
  const audioKey = stream.stream.getAudioTracks().map((t) => t.id).join('+');
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.srcObject = new MediaStream(stream.stream.getAudioTracks());
    void routeToOutput(el, output);
    el.play()?.catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [audioKey, output]);
  useEffect(() => {
    if (ref.current) ref.current.volume = Math.min(1, (volume / 100) * SECONDARY_SHARE);
  }, [volume]);
  return <audio ref={ref} hidden autoPlay data-vantoria-screen-share-audio="secondary" data-stream-id={stream.id} />;
}
