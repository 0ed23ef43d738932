/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { chunkFileNameOf, chunkGroupOf, startPathOf } from './tooling/chunks';

// The two push-to-talk clips ship inside the script as data: URLs; every other
// file (sounds, the noise-suppression module) keeps its own hashed asset name.
function inlineAsset(filePath: string): boolean {
  return /[\\/]Push To Talk (Activate|Deactivate)\.mp3$/.test(filePath);
}

// modules the entry script reaches through static imports (filled once per build)
let startPath: ((id: string) => boolean) | undefined;

export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss(), { name: 'start-path-reset', buildStart: () => void (startPath = undefined) }],
  server: { port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    assetsInlineLimit: inlineAsset,
    // one stylesheet for the whole client, also when the signed-in layout loads later
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: chunkFileNameOf,
        // the single stylesheet keeps the entry's name
        assetFileNames: (asset) =>
          asset.names.includes('style.css') ? 'assets/index-[hash:8][extname]' : 'assets/[name]-[hash:8][extname]',
        manualChunks: (id, meta) => chunkGroupOf(id, (startPath ??= startPathOf(meta))(id)) ?? undefined,
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'tooling/**/*.test.ts', 'e2e/**/*.unit.test.ts'],
    environment: 'node',
    setupFiles: ['src/api/testing/loadLibraries.ts'],
  },
});
