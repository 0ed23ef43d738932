// What other areas use from the voice views.
export { VoiceStage } from './VoiceStage';
export { VoiceFloatingBar } from './VoiceFloatingBar';
export { VoiceStatusPanel } from './VoiceStatusPanel';
export { StreamPopout } from './StreamPopout';
export { dropVoiceMember, VoiceRowMarks, VoiceRowMembers, VoiceTextChatToggle, type VoiceMemberDrag } from './VoiceRows';
