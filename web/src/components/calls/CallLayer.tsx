import { useCallStore } from '../../calls/store';
import { useDirectChatStore } from '../../dms/store';
import { useGroupChatStore } from '../../dms/groups';
import { useAuthStore } from '../../auth/store';
import { useUIStore } from '../../layout/store';
import { useVoiceStore } from '../../voice/store';
import { CallDockedControlBar, DirectCallBar, RejoinOffer } from './CallBars';
import { IncomingCallCard, OutgoingCallCard } from './CallCards';
import { CallStatusPanel } from './CallStatusPanel';
import { FloatingShareWindow } from './FloatingShareWindow';
import { returnToCall } from './media';
import { useCallSpeaking } from './useSpeaking';
import { TheaterStatusPanel } from '../theater';
import { VoiceStatusPanel } from '../voice';

// The call views the main layout places over everything: the ringing cards,
// the compact bar of a direct call out of view (mobile), the floating share
// window and the rejoin offer. The status panels and the docked control bar
// live in the user's profile bar (`ProfileBarPanels`).

type HomeTab = string;

/** Whether the home hub shows the active call's conversation or group. */
export function useCallInView(homeTab: HomeTab, realmActive: boolean): boolean {
  const dm = useCallStore((s) => s.activeDMCall);
  const group = useCallStore((s) => s.activeGroupCall);
  const dmShown = useDirectChatStore((s) => (s.dmViewOpen ? (s.conversations.find((c) => c.id === s.activeConversationId)?.otherUserId ?? null) : null));
  const groupShown = useGroupChatStore((s) => s.activeGroupId);
  if (realmActive) return false;
  if (dm) return homeTab === 'dms' && dmShown === dm.otherUserId;
  if (group) return homeTab === 'groupChats' && groupShown === group.groupChatId;
  return false;
}

export interface CallBarInput {
  /** A direct call is active. */
  dmActive: boolean;
  /** A direct or group call is active. */
  anyActive: boolean;
  /** The home hub shows the active call's conversation or group. */
  inView: boolean;
  mobile: boolean;
  /** The voice floating bar is on screen: in a voice channel with the bar not hidden. */
  voiceBarShown: boolean;
}

export interface CallBarPlacement {
  /** Distance of the compact direct-call bar from the bottom, or null when it does not show. */
  directBarBottom: number | null;
  shareWindow: boolean;
  rejoin: boolean;
}

/** Which of the layered call bars show: the compact bar sits above the voice bar when that one shows. */
export function callBars({ dmActive, anyActive, inView, mobile, voiceBarShown }: CallBarInput): CallBarPlacement {
  return {
    directBarBottom: dmActive && !inView && mobile ? (voiceBarShown ? 84 : 20) : null,
    shareWindow: anyActive && !inView,
    rejoin: !anyActive && !voiceBarShown,
  };
}

/** Reports whether the user speaks, from the call's own microphone stream while not muted. */
function OwnSpeaking() {
  const stream = useCallStore((s) => s.localStream);
  const muted = useCallStore((s) => s.isMuted);
  const active = useCallStore((s) => s.activeDMCall?.status === 'active' || s.activeGroupCall !== null);
  const me = useAuthStore((s) => (s.user ? String(s.user.id) : ''));
  useCallSpeaking(active ? stream : null, 'own', !muted, (speaking) => useCallStore.getState().setCallSpeaking(me, speaking));
  return null;
}

/**
 * The docked control bar as the profile bar carries it: whatever the user is
 * in, with "Return to call" while the call is out of view. A call on screen
 * has its own controls, so the bar steps aside while it shows (leaving a
 * group call's status panel).
 */
export function ProfileDockedBar({ homeTab, onHomeTab, mobile, realmActive }: { homeTab: HomeTab; onHomeTab: (tab: 'dms' | 'groupChats') => void; mobile: boolean; realmActive: boolean }) {
  const anyActive = useCallStore((s) => s.activeDMCall?.status === 'active' || s.activeGroupCall !== null);
  const group = useCallStore((s) => s.activeGroupCall !== null);
  const inView = useCallInView(homeTab, realmActive);
  // the direct call's view shows its status panel; the group call's panel has none, so the bar keeps it
  if (anyActive && inView) return group ? <CallStatusPanel /> : null;
  return <CallDockedControlBar onReturn={() => returnToCall(onHomeTab, mobile)} />;
}

interface DockPlace {
  homeTab: HomeTab;
  onHomeTab: (tab: 'dms' | 'groupChats') => void;
  mobile: boolean;
  realmActive: boolean;
}

/**
 * What the profile bar carries above the user: the theater and voice status
 * panels, then the docked control bar (with the call's status during a call).
 * Without a place in the home hub (a local account's layout) there is no call
 * to return to.
 */
export function ProfileBarPanels({ place }: { place?: DockPlace }) {
  return (
    <>
      <TheaterStatusPanel />
      <VoiceStatusPanel />
      {place ? <ProfileDockedBar {...place} /> : <CallDockedControlBar />}
    </>
  );
}

export function CallLayer({ homeTab, onHomeTab, mobile, realmActive }: { homeTab: HomeTab; onHomeTab: (tab: 'dms' | 'groupChats') => void; mobile: boolean; realmActive: boolean }) {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const dmActive = useCallStore((s) => s.activeDMCall?.status === 'active');
  const anyActive = useCallStore((s) => s.activeDMCall?.status === 'active' || s.activeGroupCall !== null);
  const inVoice = useVoiceStore((s) => s.activeChannelId !== null);
  const voiceBarHidden = useUIStore((s) => s.voiceBarRetracted);
  const inView = useCallInView(homeTab, realmActive);
  if (!central) return null;
  const back = () => returnToCall(onHomeTab, mobile);
  const bars = callBars({ dmActive, anyActive, inView, mobile, voiceBarShown: inVoice && !voiceBarHidden });
  return (
    <>
      <IncomingCallCard onHomeTab={onHomeTab} />
      <OutgoingCallCard inView={inView} />
      <OwnSpeaking />
      {bars.directBarBottom !== null && <DirectCallBar onReturn={back} bottom={bars.directBarBottom} />}
      {bars.shareWindow && <FloatingShareWindow onOpenCall={back} />}
      {bars.rejoin && <RejoinOffer className="fixed bottom-5 left-1/2 z-40 -translate-x-1/2" />}
    </>
  );
}
