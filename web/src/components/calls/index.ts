// What other areas use from calls.
export { CallLayer, ProfileBarPanels, ProfileDockedBar } from './CallLayer';
export { CallDockedControlBar } from './CallBars';
export { ConversationCall, ConversationCallButton, RemoteCallMarks, type CallPeer } from './DirectCallArea';
export { GroupCallButtons } from './GroupCallControls';
export { GroupCallPanel } from './GroupCallPanel';
export { OngoingVoiceCalls } from './OngoingVoiceCalls';
export { useCallStore } from '../../calls/callStore';
