import { useTranslation } from 'react-i18next';
import { hasChannelPermission, PERMISSIONS } from '../../permissions';
import { useAuthStore } from '../../auth/store';
import { useChannelStore } from '../../channels/store';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { useVoiceStore } from '../../voice/store';
import { layoutServices } from '../layout';
import { MediaControls, PushToTalkButton } from '../media';
import { voiceBarCallSlot } from '../../voice/callControls';
import { mediaModule, useMediaCore, useVoiceMediaActive } from './useMedia';

// The voice bar while the user is in a voice channel: the channel, mute and
// deafen, camera, voice settings, push-to-talk, screen share, the member list
// and voice chat toggles, hide, and disconnect. The root layout floats it;
// the docked control bar hosts it with `docked`.

const FILE = 'src/components/layout/VoiceFloatingBar';
const part = (name: string) => ({ 'data-debug-name': `Voice Floating Bar: ${name}`, 'data-debug-file': FILE });
const BUTTON = 'rounded px-2 py-1 text-xs hover:bg-bg-hover disabled:cursor-not-allowed disabled:opacity-50';

/** The floating bar: shown while in a voice channel and the bar is not hidden. */
export function VoiceFloatingBar({ docked = false }: { docked?: boolean }) {
  const channelId = useVoiceStore((s) => s.activeChannelId);
  const retracted = useUIStore((s) => s.voiceBarRetracted);
  if (!channelId || (retracted && !docked)) return null;
  return <VoiceBar channelId={channelId} docked={docked} />;
}

function VoiceBar({ channelId, docked }: { channelId: string; docked: boolean }) {
  const { t } = useTranslation();
  const call = voiceBarCallSlot.current().useActiveCall();
  const voiceName = useVoiceStore((s) => s.voiceChannelName);
  const channel = useChannelStore((s) => s.channels.find((c) => c.id === channelId) ?? null);
  const selfMuted = useVoiceStore((s) => s.selfMuted);
  const selfDeafened = useVoiceStore((s) => s.selfDeafened);
  const sharing = useVoiceStore((s) => s.isSharing);
  const inputMode = useSettingsStore((s) => s.voiceInputMode);
  const memberListOpen = useUIStore((s) => s.memberListOpen);
  const chatOpen = useUIStore((s) => s.voiceChatOpen);
  const retracted = useUIStore((s) => s.voiceBarRetracted);
  const mediaActive = useVoiceMediaActive(channelId);
  const cameraOn = useMediaCore((s) => s.isCameraEnabled, false);
  const user = useAuthStore((s) => s.user) as { permissions?: unknown } | null;
  const may = (mask: bigint) => hasChannelPermission(user?.permissions as never, channel?.effective_permissions as never, mask);
  const canShare = !channel || may(PERMISSIONS.SCREENSHARE) || may(PERMISSIONS.CAMERA);
  const voice = useVoiceStore.getState;
  const ui = useUIStore.getState;

  const muted = call ? call.muted : selfMuted;
  const deafened = call ? call.deafened : selfDeafened;
  const name = voiceName || channel?.name || 'Voice';
  const cameraUsable = call !== null || (canShare && mediaActive);
  const cameraActive = call ? call.videoEnabled : cameraOn;
  const pttBlocked = selfMuted || selfDeafened;

  return (
    <div
      className={docked ? 'flex flex-wrap items-center gap-1 text-sm' : 'fixed bottom-4 left-1/2 z-40 flex -translate-x-1/2 flex-wrap items-center gap-1 rounded-lg bg-bg-elevated p-1.5 text-sm shadow-2xl'}
      data-debug-name="Voice Floating Bar"
      data-debug-file={FILE}
      data-testid="voice-floating-bar"
      role="toolbar"
      aria-label="Voice controls"
    >
      <div className="flex items-center gap-1" {...part('Channel Controls')}>
        <span aria-hidden {...part('Channel Icon')}>
          🔊
        </span>
        <span className="max-w-40 truncate px-1 font-semibold" {...part('Channel Name')}>
          {name}
        </span>
        <MediaControls
          buttonClass={BUTTON}
          mute={{
            pressed: muted,
            title: muted ? t('voice.unmuteMic') : t('voice.muteMic'),
            label: muted ? t('voice.unmuteMic') : t('voice.muteMic'),
            icon: muted ? '🔇' : '🎙️',
            onClick: () => (call ? call.toggleMute() : voice().toggleMute()),
            attributes: part('Mute Toggle'),
          }}
          deafen={{
            pressed: deafened,
            title: deafened ? t('voice.undeafenAudio') : t('voice.deafenAudio'),
            label: deafened ? t('voice.undeafenAudio') : t('voice.deafenAudio'),
            icon: deafened ? '🔕' : '🎧',
            onClick: () => (call ? call.toggleDeafen() : voice().toggleDeafen()),
            attributes: part('Deafen Toggle'),
          }}
          camera={{
            disabled: !cameraUsable,
            title: !cameraUsable ? 'Camera is available after LiveKit voice connects' : cameraActive ? 'Turn camera off' : 'Turn camera on',
            label: !cameraUsable ? 'Camera unavailable' : cameraActive ? 'Turn camera off' : 'Turn camera on',
            icon: '📷',
            onClick: () => {
              if (call) return call.toggleVideo();
              if (cameraActive) void mediaModule()?.useMediaCoreStore.getState().stopCamera();
              else ui().openModal('screenSharePicker', { mode: 'camera', context: 'voice' });
            },
            attributes: part('Camera Toggle'),
          }}
        />
        <button type="button" className={BUTTON} title="Voice settings" aria-label="Voice settings" onClick={() => layoutServices().openSettings('voice')} {...part('Voice Settings')}>
          ⚙️
        </button>
        {!call && inputMode === 'push_to_talk' && (
          <PushToTalkButton
            className={`${BUTTON} font-bold`}
            title={pttBlocked ? 'Unmute and undeafen to use push to talk.' : 'Hold to talk'}
            blocked={pttBlocked}
            press={() => voice().pressPushToTalk()}
            release={() => voice().releasePushToTalk()}
            attributes={part('Push To Talk')}
          />
        )}
      </div>
      <div className="flex items-center gap-1" {...part('Utility Controls')}>
        <button
          type="button"
          className={BUTTON}
          disabled={!canShare}
          title={!canShare ? 'You do not have permission to share video' : sharing ? 'Manage screen share' : 'Share screen'}
          aria-label={!canShare ? 'You do not have permission to share video' : sharing ? 'Manage screen share' : 'Share screen'}
          onClick={() => ui().openModal('screenSharePicker', { mode: sharing ? 'manage' : 'pick', context: 'voice' })}
          {...part('Screen Share')}
        >
          🖥️
        </button>
        <button
          type="button"
          className={BUTTON}
          title={memberListOpen ? 'Hide member list' : 'Show member list'}
          aria-label={memberListOpen ? 'Hide member list' : 'Show member list'}
          onClick={() => ui().toggleMemberList()}
          {...part('Member List Toggle')}
        >
          👥
        </button>
        <button
          type="button"
          className={BUTTON}
          title={chatOpen ? 'Hide voice chat' : 'Show voice chat'}
          aria-label={chatOpen ? 'Hide voice chat' : 'Show voice chat'}
          onClick={() => ui().toggleVoiceChat()}
          {...part('Voice Chat Toggle')}
        >
          💬
        </button>
        <button
          type="button"
          className={BUTTON}
          title={retracted ? 'Show voice bar' : 'Hide voice bar'}
          aria-label={retracted ? 'Show voice bar' : 'Hide voice bar'}
          onClick={() => ui().toggleVoiceBarRetracted()}
          {...part('Hide')}
        >
          {retracted ? '⬆' : '⬇'}
        </button>
        <button
          type="button"
          className="rounded bg-danger-fill px-2 py-1 text-xs font-semibold text-white"
          title="Disconnect from voice"
          onClick={() => voice().leaveVoice()}
          {...part('Leave')}
        >
          Disconnect
        </button>
      </div>
    </div>
  );
}
