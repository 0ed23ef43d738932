// What other areas use from calls.
export { CallLayer, ProfileBarPanels } from './CallLayer';
export { ConversationCall, ConversationCallButton, RemoteCallMarks } from './DirectCallArea';
export { GroupCallButtons } from './GroupCallControls';
export { GroupCallPanel } from './GroupCallPanel';
export { OngoingVoiceCalls } from './OngoingVoiceCalls';
export { useCallStore } from '../../calls/store';
