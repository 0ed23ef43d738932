export { detectorStatusText, startDetectorLink, useGameActivityDetectorStore } from './detector';
export { compactElapsed, readSnapshot, writeSnapshot } from './activity';
export { startActivityRunner } from './runner';
export { handleGameLibraryChange, lookupGameIcon } from './icons';
