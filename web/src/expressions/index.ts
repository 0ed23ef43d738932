import { setExpressionResolver } from '../markup/expressions';
import { realmInView } from '../realms/port';
import { createExpressionResolver } from './sources';

export { emoteChoices, pickVariantAddress, readManifest } from './manifest';
export { useEmoteSources } from './sources';

/** Lets message text draw realm and personal expressions from their manifests; answers the undo. */
export function installExpressionResolver(): () => void {
  return setExpressionResolver(createExpressionResolver(realmInView));
}
