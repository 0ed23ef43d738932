import { describe, expect, it } from 'vitest';
import { createVersionStore, isServerNewer } from './store';

describe('version check', () => {
  it.each([
    ['1.9.0', '1.8.1', true],
    ['1.8.1', '1.8.1', false],
    ['1.8.1-beta', '1.8.1', false],
    ['1.8.1', '1.8.1-dev.42', false],
    ['1.8', '1.8.0', false],
    ['1.8.0.1', '1.8', true],
    ['1.10.0', '1.9.9', true],
    ['1.7.9', '1.8.1', false],
    ['2', '1.99.99', true],
  ])('server %s against client %s shows the banner: %s', (server, client, expected) => {
    expect(isServerNewer(server, client)).toBe(expected);
  });

  it('hides a dismissed banner again when the versions become equal, and re-checks a new client version', () => {
    const v = createVersionStore().getState;
    expect(v().clientVersion).toBe('1.8.1');
    v().setServerVersion('1.9.0');
    expect(v().showUpdateBanner).toBe(true);
    expect(v().lastChecked).toBeTypeOf('number');
    v().dismissBanner();
    v().setServerVersion('1.8.1');
    expect(v().showUpdateBanner).toBe(false);
    v().setServerVersion('1.9.0');
    v().setClientVersion('');
    expect(v().clientVersion).toBe('1.8.1');
    v().setClientVersion('1.9.0-dev.3');
    expect(v().showUpdateBanner).toBe(false);
  });
});
