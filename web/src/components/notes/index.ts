// What other areas use from personal notes. The view itself loads on demand (lazy.ts).
export { useOpenNoteTitle } from './openNoteTitle';
