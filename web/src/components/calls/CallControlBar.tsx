import { useCallStore } from '../../calls/store';
import { useSettingsStore } from '../../settings/store';
import { MediaControls, PushToTalkButton } from '../media';
import { openCallPicker, openVoiceSettings } from './media';

// The round buttons of a call: mute, deafen, camera, screen share, push to
// talk (in push-to-talk mode), voice settings, the chat toggle and the leave
// button.

export function CallControlBar({ variant, context, onToggleChat, chatOpen, onLeave }: { variant: 'docked' | 'floating'; context: 'dm' | 'group'; onToggleChat?: () => void; chatOpen?: boolean; onLeave: () => void }) {
  const muted = useCallStore((s) => s.isMuted);
  const deafened = useCallStore((s) => s.isDeafened);
  const video = useCallStore((s) => s.isVideoEnabled);
  const sharing = useCallStore((s) => s.isSharingScreen);
  const held = useCallStore((s) => s.pushToTalkPressed);
  const ptt = useSettingsStore((s) => s.voiceInputMode === 'push_to_talk');
  const release = () => useCallStore.getState().releasePushToTalk();
  const round = 'flex h-10 w-10 items-center justify-center rounded-full bg-bg-deepest hover:bg-bg-hover aria-pressed:bg-red-600';
  return (
    <div className={`flex items-center justify-center gap-2 ${variant === 'floating' ? 'rounded-full bg-bg-elevated p-2 shadow' : 'p-1'}`} data-testid="call-controls">
      <MediaControls
        buttonClass={round}
        mute={{ pressed: muted, title: muted ? 'Unmute microphone' : 'Mute microphone', label: muted ? 'Unmute microphone' : 'Mute microphone', icon: muted ? '🔇' : '🎙', onClick: () => useCallStore.getState().toggleMute() }}
        deafen={{ pressed: deafened, title: deafened ? 'Undeafen audio' : 'Deafen audio', label: deafened ? 'Undeafen audio' : 'Deafen audio', icon: '🎧', onClick: () => useCallStore.getState().toggleDeafen() }}
        camera={{
          title: video ? 'Turn camera off' : 'Turn camera on',
          label: video ? 'Turn camera off' : 'Turn camera on',
          icon: '📷',
          onClick: () => (video ? void useCallStore.getState().toggleVideo() : openCallPicker('camera')),
        }}
      />
      <button
        type="button"
        className={round}
        title={sharing ? 'Stop sharing screen' : 'Share screen'}
        aria-label={sharing ? 'Stop sharing screen' : 'Share screen'}
        onClick={() => (sharing ? void useCallStore.getState().toggleScreenShare() : openCallPicker('pick'))}
      >
        🖥
      </button>
      {ptt && (
        <PushToTalkButton
          className={`${round} text-xs font-bold`}
          title="Hold to talk"
          label="Push to talk"
          pressed={held}
          attributes={{ 'data-testid': 'call-ptt' }}
          press={() => useCallStore.getState().pressPushToTalk()}
          release={release}
        />
      )}
      <button type="button" className={round} title="Open voice settings" aria-label="Voice settings" onClick={openVoiceSettings}>
        ⚙
      </button>
      {onToggleChat && (context === 'dm' || context === 'group') && (
        <button type="button" className={round} title={chatOpen ? 'Hide chat' : 'Show chat'} aria-label={chatOpen ? 'Hide chat' : 'Show chat'} onClick={onToggleChat}>
          💬
        </button>
      )}
      <button type="button" className="flex h-10 items-center justify-center rounded-full bg-red-600 px-4 text-white" title="End call" aria-label="End Call" onClick={onLeave}>
        End Call
      </button>
    </div>
  );
}
