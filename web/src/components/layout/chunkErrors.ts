// How the load-error screen reads an error.

const CHUNK_LOAD_MARKERS = [
  'dynamically imported module',
  'failed to fetch dynamically imported module',
  'error loading dynamically imported module',
  'loading module was blocked',
  'chunkloaderror',
  'loading chunk',
  'disallowed mime type',
];

export function errorMessageOf(error: unknown): string {
  if (error instanceof Error) return error.message || 'Unknown error';
  if (typeof error === 'string' && error !== '') return error;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message || 'Unknown error';
  }
  return 'Unknown error';
}

/** A failed module load, as opposed to a render error of the module's own code. */
export function isChunkLoadError(error: unknown): boolean {
  const message = errorMessageOf(error).toLowerCase();
  return CHUNK_LOAD_MARKERS.some((m) => message.includes(m));
}

export const boundaryTitleOf = (contextLabel?: string): string =>
  `Zibs caught a problem${contextLabel ? ` while loading ${contextLabel}` : ''}.`;
