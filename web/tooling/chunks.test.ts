import { describe, expect, it } from 'vitest';
import { chunkFileNameOf, chunkGroupOf, startPathOf } from './chunks';

describe('chunkGroupOf', () => {
  // [module, reached from the entry through static imports, chunk]
  it.each([
    ['/w/node_modules/react/index.js', false, 'vendor-react-p1'],
    ['/w/node_modules/react-dom/cjs/react-dom-client.production.js', false, 'vendor-react-p1'],
    ['/w/node_modules/react-router/dist/production/index.mjs', false, 'vendor-react-p1'],
    ['/w/node_modules/scheduler/index.js', false, 'vendor-react-p1'],
    ['\0commonjsHelpers.js', false, 'vendor-react-p1'],
    ['/w/node_modules/react-i18next/dist/es/index.js', false, null],
    ['/w/node_modules/zustand/esm/index.mjs', false, null],
    ['/w/node_modules/@jitsi/rnnoise-wasm/dist/rnnoise.wasm?url', false, null],
    ['/w/src/lib/sounds.ts', true, 'calls'],
    ['/w/src/stores/settings.ts', true, 'calls'],
    ['/w/src/api/client.ts', true, 'calls'],
    ['/w/src/i18n/index.ts', true, 'calls'],
    ['/w/src/i18n/locales/en.ts', true, 'calls'],
    ['/w/src/i18n/locales/es.ts', false, null],
    ['/w/src/i18n/locales/es.ts', true, null],
    ['/w/src/lib/sounds.test.ts', false, null],
    ['/w/src/pages/InvitePage.tsx', false, null],
    ['/w/src/audio/noiseSuppression.ts', false, null],
    ['C:\\w\\src\\stores\\ui.ts', true, 'calls'],
    // shared app code that only a later part uses stays out of the start
    ['/w/src/stores/messageStore.ts', false, null],
    ['/w/src/stores/channelStore.ts', false, null],
    ['/w/src/lib/download.ts', false, null],
    ['/w/src/api/schemas.ts', false, null],
  ])('%s (on the start path: %s) -> %s', (id, onStart, group) => {
    expect(chunkGroupOf(id, onStart)).toBe(group);
  });
});

describe('the start path', () => {
  // index.html loads main.tsx; main.tsx imports a and b; b imports c, which imports b back; lazy is only imported
  // dynamically (no static importer)
  const importers: Record<string, string[]> = {
    '/w/index.html': [],
    '/w/src/main.tsx': ['/w/index.html'],
    '/w/src/a.ts': ['/w/src/main.tsx'],
    '/w/src/b.ts': ['/w/src/main.tsx', '/w/src/c.ts'],
    '/w/src/c.ts': ['/w/src/b.ts'],
    '/w/src/lazy.tsx': [],
    '/w/node_modules/x/index.js': ['/w/src/lazy.tsx'],
  };
  const graph = {
    getModuleInfo: (id: string) => (id in importers ? { isEntry: id.endsWith('.html'), importers: importers[id] } : null),
  };

  it('holds what the entry script reaches statically, not the entry script nor what loads on demand', () => {
    const onStart = startPathOf(graph);
    expect(Object.keys(importers).filter(onStart)).toEqual(['/w/src/a.ts', '/w/src/b.ts', '/w/src/c.ts']);
  });

  it('puts a module on the start path into the shared chunk, and leaves the others alone', () => {
    expect(chunkGroupOf('/w/src/components/ui/Button.tsx', true)).toBe('calls');
    expect(chunkGroupOf('/w/node_modules/zustand/esm/index.mjs', true)).toBe('calls');
    expect(chunkGroupOf('/w/node_modules/react/index.js', true)).toBe('vendor-react-p1');
    expect(chunkGroupOf('/w/src/components/layout/MainLayout.tsx', false)).toBeNull();
  });
});

describe('chunkFileNameOf', () => {
  it.each([
    [{ name: 'lazy', facadeModuleId: '/w/src/components/settings/lazy.ts' }, 'assets/settings-lazy-[hash:8].js'],
    [{ name: 'lazy', facadeModuleId: '/w/src/components/screenshare/lazy.ts' }, 'assets/screenshare-lazy-[hash:8].js'],
    [{ name: 'lazy', facadeModuleId: null }, 'assets/[name]-[hash:8].js'],
    [{ name: 'MainLayout', facadeModuleId: '/w/src/components/layout/MainLayout.tsx' }, 'assets/[name]-[hash:8].js'],
  ])('%o', (chunk, expected) => {
    expect(chunkFileNameOf(chunk)).toBe(expected);
  });
});
