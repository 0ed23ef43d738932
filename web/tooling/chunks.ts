// Chunk grouping of the production build. The entry imports two shared chunks:
// "vendor-react-p1" (rendering and routing) and "calls" (the app's shared code:
// stores, API clients, the English translations and helpers). Everything else is
// split by dynamic import and named after its module.

const VENDOR_REACT = /[\\/]node_modules[\\/](react|react-dom|react-router|scheduler|cookie|set-cookie-parser)[\\/]/;
const SHARED_APP = /[\\/]src[\\/](stores|api|i18n|lib)[\\/]/;
// Translation tables other than English (the fallback) load only when their
// language is in use, so they stay out of the shared chunk.
const OTHER_LANGUAGE = /[\\/]src[\\/]i18n[\\/]locales[\\/](?!en\.)/;

// The bundler's CommonJS interop helpers (React ships as CommonJS) ride with
// the vendor chunk rather than becoming a chunk of their own.
const COMMONJS_HELPERS = /^\0commonjsHelpers\.js$/;

export function chunkGroupOf(id: string): string | null {
  const path = id.replace(/\?.*$/, '');
  if (COMMONJS_HELPERS.test(path)) return 'vendor-react-p1';
  if (VENDOR_REACT.test(path)) return 'vendor-react-p1';
  if (OTHER_LANGUAGE.test(path)) return null;
  if (SHARED_APP.test(path) && !/\.test\.tsx?$/.test(path)) return 'calls';
  return null;
}
