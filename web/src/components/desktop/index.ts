// The desktop program's own parts of the window: the update strip and the version label (the root mounts the overlay feed, OverlayBridge, itself).
export { UpdateStrip } from './UpdateStrip';
export { VersionLabel } from './VersionLabel';
