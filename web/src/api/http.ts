import type { AxiosError, AxiosInstance, AxiosStatic, CreateAxiosDefaults } from 'axios';

// The HTTP library loads with the first request, not with the page: the
// sign-in pages draw without it. A client asked for before it is here stands
// in for the library's client of the same settings, made the moment the
// library arrives; its requests wait for that. Once the library is here,
// clients are the library's own.

let loaded: AxiosStatic | null = null;
let loading: Promise<AxiosStatic> | null = null;
const onLoad: Array<(library: AxiosStatic) => void> = [];

/** Loads the HTTP library (once); answers it. */
export function loadHttp(): Promise<AxiosStatic> {
  if (loaded) return Promise.resolve(loaded);
  loading ??= import('axios').then(
    (m) => {
      const library = m.default;
      if (!loaded) {
        loaded = library;
        for (const made of onLoad.splice(0)) made(library);
      }
      return library;
    },
    (error: unknown) => {
      // a chunk that failed to arrive is asked for again with the next request
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The HTTP library once it is loaded, else null. */
export function loadedHttp(): AxiosStatic | null {
  return loaded;
}

/** A failure of the HTTP library (a request that failed). Before the library loads, no request has failed. */
export function isHttpError(error: unknown): error is AxiosError {
  return loaded?.isAxiosError(error) ?? false;
}

const REQUESTS = ['request', 'get', 'delete', 'head', 'options', 'post', 'put', 'patch', 'postForm', 'putForm', 'patchForm'] as const;

/**
 * A client with `config`; `setup` installs its interceptors once it is made.
 * Before the library is loaded this answers a stand-in whose requests load the
 * library first; its settings and interceptors can be reached only once the
 * library is here.
 */
export function httpClient(config: CreateAxiosDefaults, setup?: (client: AxiosInstance) => void): AxiosInstance {
  let made: AxiosInstance | null = null;
  const make = (library: AxiosStatic): AxiosInstance => {
    if (!made) {
      made = library.create(config);
      setup?.(made);
    }
    return made;
  };
  if (loaded) return make(loaded);
  onLoad.push(make);

  const now = (): AxiosInstance => {
    if (made) return made;
    if (loaded) return make(loaded);
    throw new Error('the HTTP library is not loaded yet');
  };
  const later = async (): Promise<AxiosInstance> => made ?? make(await loadHttp());
  const client = ((...args: Parameters<AxiosInstance>) => later().then((c) => c(...args))) as AxiosInstance;
  for (const name of REQUESTS) {
    Object.defineProperty(client, name, {
      value: (...args: unknown[]) => later().then((c) => (c[name] as (...a: unknown[]) => unknown)(...args)),
    });
  }
  Object.defineProperties(client, {
    defaults: { get: () => now().defaults },
    interceptors: { get: () => now().interceptors },
    getUri: { value: (...args: Parameters<AxiosInstance['getUri']>) => now().getUri(...args) },
    create: { value: (...args: Parameters<AxiosInstance['create']>) => now().create(...args) },
  });
  return client;
}
