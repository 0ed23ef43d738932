import { useOverlayPeopleStore } from '../desktop/overlayPeople';
import { useVoiceStore } from './store';

/** The overlay lists the members of the joined voice channel, with who speaks. */
export function feedOverlay(): () => void {
  const push = (s: ReturnType<typeof useVoiceStore.getState>) => {
    const voice =
      s.activeChannelId && s.voiceServerUrl
        ? { realmUrl: s.voiceServerUrl, users: Object.values(s.users).map((u) => ({ ...u, speaking: s.speakingByUser[u.id] === true })) }
        : null;
    useOverlayPeopleStore.setState({ voice });
  };
  push(useVoiceStore.getState());
  const unsub = useVoiceStore.subscribe((s, prev) => {
    if (s.users !== prev.users || s.speakingByUser !== prev.speakingByUser || s.activeChannelId !== prev.activeChannelId) push(s);
  });
  return () => {
    unsub();
    useOverlayPeopleStore.setState({ voice: null });
  };
}
