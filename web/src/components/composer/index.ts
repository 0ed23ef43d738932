// What other areas use from the composer.
export { Composer, type ComposerSendTarget } from './Composer';
export type { RichTextInputHandle } from './RichTextInput';
export { mediaMaxMb } from './attachmentRules';
export { pickRecordingFormat } from './voiceRecorderRules';
