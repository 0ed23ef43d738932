import type * as MediaSessionModule from './session';

// The media session module, loaded on first use: it carries the media library,
// which the page does not load until a feature joins or shows media.

let loaded: typeof MediaSessionModule | null = null;
let loading: Promise<typeof MediaSessionModule> | null = null;

export function loadMediaSession(): Promise<typeof MediaSessionModule> {
  if (loaded) return Promise.resolve(loaded);
  loading ??= import('./session').then((m) => {
    loaded = m;
    return m;
  });
  return loading;
}

/** The session module once loaded, else null (nothing can be active before it is). */
export function loadedMediaSession(): typeof MediaSessionModule | null {
  return loaded;
}
