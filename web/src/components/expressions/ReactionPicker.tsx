import { ComposerExpressionPicker } from './ComposerExpressionPicker';

/** Reaction mode for a view that shows messages without a composer: no button, the picker opens only for "Add reaction". */
export function ReactionPicker({ channelId, threadId }: { channelId: string; threadId: string | null }) {
  return <ComposerExpressionPicker channelId={channelId} threadId={threadId} takesKeys={false} canInsert={false} reactOnly />;
}
