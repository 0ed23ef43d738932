import { describe, expect, it } from 'vitest';
import { chunkGroupOf } from './chunks';

describe('chunkGroupOf', () => {
  it.each([
    ['/w/node_modules/react/index.js', 'vendor-react-p1'],
    ['/w/node_modules/react-dom/cjs/react-dom-client.production.js', 'vendor-react-p1'],
    ['/w/node_modules/react-router/dist/production/index.mjs', 'vendor-react-p1'],
    ['/w/node_modules/scheduler/index.js', 'vendor-react-p1'],
    ['\0commonjsHelpers.js', 'vendor-react-p1'],
    ['/w/node_modules/react-i18next/dist/es/index.js', null],
    ['/w/node_modules/zustand/esm/index.mjs', null],
    ['/w/node_modules/@jitsi/rnnoise-wasm/dist/rnnoise.wasm?url', null],
    ['/w/src/lib/sounds.ts', 'calls'],
    ['/w/src/stores/settings.ts', 'calls'],
    ['/w/src/api/client.ts', 'calls'],
    ['/w/src/i18n/index.ts', 'calls'],
    ['/w/src/i18n/locales/en.ts', 'calls'],
    ['/w/src/i18n/locales/es.ts', null],
    ['/w/src/lib/sounds.test.ts', null],
    ['/w/src/pages/InvitePage.tsx', null],
    ['/w/src/audio/noiseSuppression.ts', null],
    ['C:\\w\\src\\stores\\ui.ts', 'calls'],
  ])('%s -> %s', (id, group) => {
    expect(chunkGroupOf(id)).toBe(group);
  });
});
