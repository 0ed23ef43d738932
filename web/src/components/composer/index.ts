// What other areas use from the composer.
export { Composer } from './Composer';
export type { RichTextInputHandle } from './RichTextInput';
export { pickRecordingFormat, type RecordingFormat } from './voiceRecorderRules';
