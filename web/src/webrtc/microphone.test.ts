import { describe, expect, it, vi } from 'vitest';

vi.mock('../audio/pageContext', () => ({
  registerTrackNode: vi.fn(),
  retainPageAudio: () => ({ context: {}, load: () => Promise.resolve(), release: vi.fn() }),
}));

import { installMicrophone, requestedDevice } from './microphone';

describe('requestedDevice', () => {
  it.each([
    [true, null],
    [false, undefined],
    [{}, null],
    [{ deviceId: 'mic-2' }, 'mic-2'],
    [{ deviceId: '' }, null],
    [{ deviceId: { exact: 'mic-2' } }, 'mic-2'],
    [{ deviceId: { ideal: 'mic-3' } }, 'mic-3'],
    [{ deviceId: ['mic-4'] }, 'mic-4'],
    [{ deviceId: ['mic-4', 'mic-5'] }, undefined],
    [{ deviceId: { exact: ['mic-4', 'mic-5'] } }, undefined],
  ] as const)('%j names %j', (audio, device) => {
    expect(requestedDevice(audio as boolean | MediaTrackConstraints)).toBe(device);
  });
});

/** A MediaDevices of its own class (the layer replaces the class's method), whose engine answers every request. */
function devices(list: Partial<MediaDeviceInfo>[]) {
  const engine = vi.fn(async (constraints?: MediaStreamConstraints) => ({ engine: true, constraints }) as unknown as MediaStream);
  class Devices {
    enumerateDevices() {
      return Promise.resolve(list as MediaDeviceInfo[]);
    }
  }
  Object.defineProperty(Devices.prototype, 'getUserMedia', { value: engine, writable: true, configurable: true });
  const instance = Object.create(Devices.prototype) as MediaDevices;
  return { instance, engine };
}

describe('installMicrophone', () => {
  const mics: Partial<MediaDeviceInfo>[] = [
    { kind: 'audioinput', deviceId: 'mic-1', label: 'Desk microphone' },
    { kind: 'audioinput', deviceId: 'mic-x', label: '' },
    { kind: 'audioinput', deviceId: 'usb-1', label: 'USB microphone' },
    { kind: 'audioinput', deviceId: 'usb-2', label: 'USB microphone' },
  ];

  it.each([
    ['a request with video', { audio: true, video: true }, true],
    ['no sound asked for', { video: true }, true],
    ['a device the list does not name', { audio: { deviceId: { exact: 'gone' } } }, true],
    ['a device without a name', { audio: { deviceId: 'mic-x' } }, true],
    ['one of two devices of one name', { audio: { deviceId: { exact: 'usb-2' } } }, true],
    ['the service not recording (mock devices)', { audio: true }, false],
  ] as const)('%s is answered by the engine', async (_, constraints, allowed) => {
    const { instance, engine } = devices(mics);
    const endpoints = vi.fn(() => Promise.reject(new Error('not asked')));
    installMicrophone(instance, endpoints, () => Promise.resolve(allowed));
    const stream = (await instance.getUserMedia(constraints)) as unknown as { engine: boolean };
    expect(stream.engine).toBe(true);
    expect(engine).toHaveBeenCalledWith(constraints);
    expect(endpoints).not.toHaveBeenCalled();
  });

  it('falls back to the engine when the service cannot be reached', async () => {
    const { instance, engine } = devices(mics);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const endpoints = vi.fn(() => Promise.reject(new Error('The media service is unavailable.')));
    installMicrophone(instance, endpoints, () => Promise.resolve(true));
    const stream = (await instance.getUserMedia({ audio: { deviceId: { exact: 'mic-1' } } })) as unknown as { engine: boolean };
    expect(stream.engine).toBe(true);
    expect(endpoints).toHaveBeenCalled();
    expect(engine).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[media] the engine records the microphone:', expect.any(Error));
    warn.mockRestore();
  });
});
