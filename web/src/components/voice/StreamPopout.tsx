import { useEffect, useRef } from 'react';
import { useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { useChannelStore } from '../../channels/store';
import { useServerStore } from '../../realms/store';
import { useVoiceStageStore } from '../../voice/stageStore';
import { useVoiceStore } from '../../voice/store';
import { ScreenShareViewer } from './ScreenShareViewer';
import { SecondaryStreamAudio } from './SecondaryStreamAudio';
import { mediaModule, useVoiceMediaActive } from './useMedia';
import { useStageStreams } from './useStageStreams';

// Always mounted at the root. It owns the watch signals (every id added to
// the watched list tells the sharer "watching", every id removed "not
// watching", and all of them "not watching" when it goes), clears the stage
// when voice is left, and while the user is in voice but looks elsewhere it
// plays the selected stream in a small viewer at the bottom right.

function signal(id: string, watching: boolean) {
  void mediaModule()?.useMediaCoreStore.getState().setWatchingScreenShare(id, watching);
}

function useWatchSignals(): void {
  const sent = useRef<string[]>([]);
  useEffect(() => {
    const apply = (ids: string[]) => {
      const before = sent.current;
      for (const id of ids) if (!before.includes(id)) signal(id, true);
      for (const id of before) if (!ids.includes(id)) signal(id, false);
      sent.current = ids;
    };
    apply(useVoiceStageStore.getState().joinedRemoteStreamIds);
    const unsub = useVoiceStageStore.subscribe((s) => apply(s.joinedRemoteStreamIds));
    return () => {
      unsub();
      for (const id of sent.current) signal(id, false);
      sent.current = [];
    };
  }, []);
  // leaving voice clears the stage
  useEffect(
    () =>
      useVoiceStore.subscribe((s, prev) => {
        if (prev.activeChannelId && !s.activeChannelId) useVoiceStageStore.getState().clearVoiceStage();
      }),
    [],
  );
}

export function StreamPopout() {
  useWatchSignals();
  const channelId = useVoiceStore((s) => s.activeChannelId);
  const voiceRealm = useVoiceStore((s) => s.voiceServerUrl);
  const shownChannel = useChannelStore((s) => s.activeChannelId);
  // re-read when the realm in view changes
  useAuthStore((s) => s.serverUrl);
  useServerStore((s) => s.activeServerUrl);
  const mediaActive = useVoiceMediaActive(channelId);
  const streams = useStageStreams(channelId, mediaActive);
  const selectedId = useVoiceStageStore((s) => s.selectedStageStreamId);
  const onStage = shownChannel === channelId && realmInView() === voiceRealm;
  // the selected stream, else the first watched remote one; the own share only while it is selected
  const selected = streams.onStage.find((s) => s.id === selectedId) ?? streams.onStage.find((s) => s.isRemote) ?? null;
  if (!channelId || !mediaActive || onStage || !selected) return null;
  const stage = useVoiceStageStore.getState();

  const returnToVoice = () => {
    const central = useAuthStore.getState().user?.accountType === 'central';
    if (central && voiceRealm && realmInView() !== voiceRealm) {
      useChannelStore.getState().setPendingActiveChannel(channelId);
      void useServerStore.getState().switchServer(voiceRealm);
      return;
    }
    useChannelStore.getState().setActiveChannel(channelId);
  };
  const close = () => {
    if (selected.isRemote) {
      stage.setJoinedRemoteStreamIds((ids) => ids.filter((id) => id !== selected.id));
      stage.setSelectedStageStreamId((id) => (id === selected.id ? null : id));
    } else {
      stage.setSelectedStageStreamId(null);
    }
  };

  return (
    <div className="fixed bottom-4 right-4 z-40 flex w-80 flex-col overflow-hidden rounded-lg bg-bg-elevated shadow-2xl" data-testid="stream-popout">
      <div className="flex items-center gap-1 p-1 text-xs">
        <button type="button" className="min-w-0 flex-1 truncate rounded px-2 py-1 text-left font-semibold hover:bg-bg-hover" title="Return to voice channel" onClick={returnToVoice}>
          {selected.title}
        </button>
        <button
          type="button"
          className="rounded px-2 py-1 hover:bg-bg-hover"
          title={selected.isRemote ? 'Stop watching stream' : 'Hide stream popout'}
          aria-label={selected.isRemote ? 'Stop watching stream' : 'Hide stream popout'}
          onClick={close}
        >
          ✕
        </button>
      </div>
      <ScreenShareViewer stream={selected} compact />
      <SecondaryStreamAudio streams={streams.onStage.filter((s) => s.isRemote && s.id !== selected.id)} />
    </div>
  );
}
