// What other areas use from the expression pickers.
export { ComposerExpressionPicker, type ComposerPickerHandle } from './ComposerExpressionPicker';

export { ReactionPicker } from './ReactionPicker';
