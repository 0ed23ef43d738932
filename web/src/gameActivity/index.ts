export {
  detectorStatusText,
  readDetectorState,
  startDetectorLink,
  useGameActivityDetectorStore,
  type DetectedActivity,
  type DetectorState,
} from './detector';
