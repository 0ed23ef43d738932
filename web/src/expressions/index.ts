import { setExpressionResolver } from '../markup/expressions';
import { realmInView } from '../stores/channelPort';
import { createExpressionResolver } from './sources';

export { emoteChoices, lookupTable, pickVariantAddress, readManifest, type EmoteChoice, type Expression, type ExpressionManifest } from './manifest';
export { createExpressionResolver, loadPersonalEmotes, loadRealmEmotes, useEmoteSources } from './sources';

/** Lets message text draw realm and personal expressions from their manifests; answers the undo. */
export function installExpressionResolver(): () => void {
  return setExpressionResolver(createExpressionResolver(realmInView));
}
