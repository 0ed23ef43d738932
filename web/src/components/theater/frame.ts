import { create } from 'zustand';
import { readJson, writeJson } from '../../lib/storage';
import { STORAGE_KEYS } from '../../lib/storageKeys';

// Where the one player sits: over the theater view's 16:9 slot when that is
// shown, else in a floating frame the user can drag and resize, kept inside
// the window and remembered across reloads.

export interface PipFrame {
  x: number;
  y: number;
  width: number;
}

export const PIP_RATIO = 16 / 9;
const MARGIN = 8;
const MIN_WIDTH = 220;
const MAX_WIDTH = 720;

export const pipHeight = (width: number) => width / PIP_RATIO;

export function defaultPipFrame(viewportWidth: number): PipFrame {
  return { x: viewportWidth - 376, y: 16, width: 360 };
}

/** The frame held inside the viewport (taken as at least 320 × 240), never narrower than 220 px. */
export function clampPipFrame(frame: PipFrame, viewportWidth: number, viewportHeight: number): PipFrame {
  const vw = Math.max(320, viewportWidth);
  const vh = Math.max(240, viewportHeight);
  const width = Math.min(Math.max(MIN_WIDTH, frame.width), Math.min(MAX_WIDTH, vw - 2 * MARGIN));
  const height = pipHeight(width);
  const x = Math.min(Math.max(MARGIN, frame.x), vw - width - MARGIN);
  const y = Math.min(Math.max(MARGIN, frame.y), vh - height - MARGIN);
  return { x, y, width };
}

/** The stored frame, or null when there is none that reads as one. */
export function readPipFrame(): PipFrame | null {
  const stored = readJson(STORAGE_KEYS.theaterPipFrame, null) as Partial<PipFrame> | null;
  if (!stored || typeof stored !== 'object') return null;
  const { x, y, width } = stored;
  return [x, y, width].every((n) => typeof n === 'number' && Number.isFinite(n)) ? { x: x!, y: y!, width: width! } : null;
}

export const savePipFrame = (frame: PipFrame) => writeJson(STORAGE_KEYS.theaterPipFrame, frame);

interface AnchorState {
  /** the theater view's player slot, while it is mounted */
  anchor: HTMLElement | null;
  /** the player fills the window (element fullscreen, or its stand-in) */
  fullscreen: boolean;
  setAnchor: (el: HTMLElement | null) => void;
  setFullscreen: (on: boolean) => void;
}

export const usePlayerAnchor = create<AnchorState>()((set) => ({
  anchor: null,
  fullscreen: false,
  setAnchor: (anchor) => set({ anchor }),
  setFullscreen: (fullscreen) => set({ fullscreen }),
}));
