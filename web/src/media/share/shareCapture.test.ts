import { describe, expect, it } from 'vitest';
import { findDeviceAudioInput, labelScore, mergeVideoDevices, validationAttempts, wrapStopOnce, type VideoDeviceEntry } from './shareCapture';

const input = (label: string, groupId = '', deviceId = label) => ({ deviceId, label, groupId, kind: 'audioinput' });

describe('the audio input of a capture device', () => {
  it.each<[string, string, number]>([
    ['Elgato HD60 S+', 'Elgato HD60 S+', 100],
    ['Cam Link 4K', 'Digital Audio Interface (Cam Link 4K)', 100],
    ['Cam Link', 'HDMI Sound (Cam Link 4K)', 95],
    ['Elgato HD60', 'Line In (Elgato HD60 S+ Audio)', 95],
    ['AVerMedia GC573', 'AVerMedia GC573 Live Gamer 4K', 90],
    ['USB Video Capture HDMI 4K', 'HDMI 4K Sound', 53],
    ['Logitech BRIO', 'Realtek Speakers', 0],
    // labels that normalise to nothing name nothing
    ['Video Capture Device', 'Microphone Array (Default)', 0],
    ['', 'Default', 0],
    ['Elgato HD60', '', 0],
  ])('"%s" against "%s" scores %i', (device, label, score) => {
    expect(labelScore(device, label)).toBe(score);
  });

  it('the same group wins; else the best label from 50 up; else none', () => {
    const inputs = [input('Microphone (Realtek)', 'g1'), input('Digital Audio Interface (Cam Link 4K)', 'g2'), input('Cam Link', 'g9')];
    expect(findDeviceAudioInput({ label: 'whatever', groupId: 'g1' }, inputs)?.groupId).toBe('g1');
    expect(findDeviceAudioInput({ label: 'Cam Link 4K', groupId: 'gx' }, inputs)?.groupId).toBe('g2');
    expect(findDeviceAudioInput({ label: 'Capture Device', groupId: '' }, inputs)).toBeNull();
    expect(findDeviceAudioInput({ label: 'Elgato', groupId: '' }, [input(''), input('  ')])).toBeNull();
  });
});

describe('device capture', () => {
  it('validation attempts at 1080p60 on a 120 fps device: sizes not above the request, half-rate tries, no repeats', () => {
    expect(validationAttempts({ width: 1920, height: 1080, frameRate: 60 }, 120).map((a) => [a.label, a.width, a.height, a.frameRate])).toEqual([
      ['initial', 1920, 1080, 60],
      ['chromium-half-rate-requested', 1920, 1080, 120],
      ['fallback-720p', 1280, 720, 60],
      ['chromium-half-rate-720p', 1280, 720, 120],
    ]);
    // a 60 fps device gets no half-rate attempts; 720p requests no 1080p fallback
    expect(validationAttempts({ width: 1280, height: 720, frameRate: 48 }, 60).map((a) => a.label)).toEqual(['initial']);
    expect(validationAttempts({ width: 1280, height: 720, frameRate: 48 }, 95).map((a) => [a.label, a.frameRate])).toEqual([
      ['initial', 48],
      ['chromium-half-rate-requested', 95],
    ]);
  });

  it('browser inputs take the native entry of the same label (accents aside), else of the same place; the rest are native-only', () => {
    const native: VideoDeviceEntry[] = [
      { deviceId: 'native-video:0', kind: 'videoinput', label: 'Caméra USB', groupId: 'n0', devicePath: '/dev/video0', nativeOnly: true },
      { deviceId: 'native-video:1', kind: 'videoinput', label: 'Capture Card', groupId: 'n1', devicePath: '/dev/video2', nativeOnly: true },
      { deviceId: 'native-video:2', kind: 'videoinput', label: 'Spare', groupId: '', devicePath: null, nativeOnly: true },
    ];
    const browser = [
      { deviceId: 'b1', kind: 'videoinput', label: 'camera usb', groupId: '' },
      { deviceId: 'b2', kind: 'videoinput', label: '', groupId: 'g2' },
    ] as MediaDeviceInfo[];
    expect(mergeVideoDevices(browser, native).map((d) => [d.deviceId, d.label, d.groupId, d.devicePath, d.nativeOnly])).toEqual([
      ['b1', 'camera usb', 'n0', '/dev/video0', false],
      ['b2', 'Capture Card', 'g2', '/dev/video2', false],
      ['native-video:2', 'Spare', '', null, true],
    ]);
    expect(mergeVideoDevices([], native).every((d) => d.nativeOnly)).toBe(true);
  });

  it('a wrapped track fires "ended" once when stopped, however often stop is called', () => {
    const target = new EventTarget() as EventTarget & { stop: () => void; readyState: string; stops: number };
    target.readyState = 'live';
    target.stops = 0;
    target.stop = () => {
      target.stops += 1;
    };
    let ended = 0;
    target.addEventListener('ended', () => (ended += 1));
    wrapStopOnce(target as unknown as MediaStreamTrack);
    wrapStopOnce(target as unknown as MediaStreamTrack);
    target.stop();
    target.stop();
    expect([ended, target.stops]).toEqual([1, 2]);
  });
});
