export {
  detectorStatusText,
  readDetectorState,
  startDetectorLink,
  useGameActivityDetectorStore,
  type DetectedActivity,
  type DetectorState,
} from './detector';
export {
  activityPlainText,
  compactElapsed,
  decideReconcile,
  detailedElapsed,
  readSnapshot,
  writeSnapshot,
  type Activity,
  type GameActivitySnapshot,
} from './activity';
export { clearProfileActivity, reconcileProfileActivity, setProfileActivityReconciler } from './reconciler';
export { activityLinks, publishActivity, startActivityRunner, type ActivityLinks } from './runner';
export { handleGameLibraryChange, lookupGameIcon } from './icons';
