// Chunk grouping of the production build. The entry imports two shared chunks:
// "vendor-react-p1" (rendering and routing) and "calls" (what the start needs of
// the app's shared code, stores, API clients, the English translations and
// helpers, and every other module the entry reaches statically). Everything else,
// shared code only a later part uses (the message and channel stores, say)
// included, is split by dynamic import and named after its module.

const VENDOR_REACT = /[\\/]node_modules[\\/](react|react-dom|react-router|scheduler|cookie|set-cookie-parser)[\\/]/;
const SHARED_APP = /[\\/]src[\\/](stores|api|i18n|lib)[\\/]/;
// Translation tables other than English (the fallback) load only when their
// language is in use, so they stay out of the shared chunk.
const OTHER_LANGUAGE = /[\\/]src[\\/]i18n[\\/]locales[\\/](?!en\.)/;

// The bundler's CommonJS interop helpers (React ships as CommonJS) ride with
// the vendor chunk rather than becoming a chunk of their own.
const COMMONJS_HELPERS = /^\0commonjsHelpers\.js$/;

/**
 * The chunk a module goes to. `onStartPath` says the entry reaches the module
 * through static imports alone: such a module loads at start whatever chunk it
 * sits in, so it rides in "calls" and the page's head keeps exactly the entry,
 * its two shared chunks and the stylesheet. Shared app code off the start path
 * stays out of "calls", so the start neither loads nor runs it.
 */
export function chunkGroupOf(id: string, onStartPath = false): string | null {
  const path = id.replace(/\?.*$/, '');
  if (COMMONJS_HELPERS.test(path)) return 'vendor-react-p1';
  if (VENDOR_REACT.test(path)) return 'vendor-react-p1';
  if (OTHER_LANGUAGE.test(path)) return null;
  if (SHARED_APP.test(path) && !/\.test\.tsx?$/.test(path)) return onStartPath ? 'calls' : null;
  if (onStartPath) return 'calls';
  return null;
}

interface ModuleGraph {
  getModuleInfo(id: string): { isEntry: boolean; importers: readonly string[] } | null;
}

/**
 * Whether the entry script reaches module `id` through static imports alone
 * (the entry script itself is not on the path). The entry script is the
 * build's entry, or the module script that an HTML entry page loads.
 */
export function startPathOf(graph: ModuleGraph): (id: string) => boolean {
  const known = new Map<string, boolean>();
  const isEntryScript = (id: string): boolean => {
    const info = graph.getModuleInfo(id);
    if (!info) return false;
    if (info.isEntry) return !id.endsWith('.html');
    return info.importers.some((by) => by.endsWith('.html') && graph.getModuleInfo(by)?.isEntry);
  };
  const reached = (id: string): boolean => {
    const cached = known.get(id);
    if (cached !== undefined) return cached;
    known.set(id, false); // an import cycle does not reach the entry through itself
    const info = graph.getModuleInfo(id);
    const result = !!info && !isEntryScript(id) && info.importers.some((by) => isEntryScript(by) || reached(by));
    known.set(id, result);
    return result;
  };
  return reached;
}

/**
 * The file name of a chunk: its name and hash. An area's on-demand part
 * (`components/<area>/lazy.ts`) is named after its area ("settings-lazy"), so
 * the many such parts stay apart by name.
 */
export function chunkFileNameOf(chunk: { name: string; facadeModuleId: string | null }): string {
  const area = chunk.name === 'lazy' && chunk.facadeModuleId ? /[\\/]([^\\/]+)[\\/]lazy\.tsx?$/.exec(chunk.facadeModuleId)?.[1] : undefined;
  return `assets/${area ? `${area}-lazy` : '[name]'}-[hash:8].js`;
}
