// What other areas use from the voice views.
export { VoiceStage, type VoiceStageProps } from './VoiceStage';
export { VoiceFloatingBar } from './VoiceFloatingBar';
export { VoiceStatusPanel } from './VoiceStatusPanel';
export { StreamPopout } from './StreamPopout';
export { voiceBarCallSlot, type CallControls } from '../../voice/callControls';
