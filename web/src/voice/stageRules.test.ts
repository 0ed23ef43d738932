import { describe, expect, it } from 'vitest';
import {
  galleryColumns,
  groupRemoteShares,
  initialSpeaking,
  popoverPosition,
  qualityLabel,
  qualitySize,
  rmsOfBytes,
  speakingStep,
  tileBadge,
  voicePingQuality,
  formatBytes,
  type ScreenRecordLike,
  type TileFacts,
} from './stageRules';
import { streamVolumeOf, useVoiceStageStore } from './stageStore';

describe('viewer quality sizes', () => {
  it.each([
    ['medium', { height: 1440, fps: 60 }, { width: 1280, height: 720, fps: 48 }],
    ['low', { height: 1440, fps: 60 }, { width: 640, height: 360, fps: 24 }],
    ['low', { height: 1080, fps: 30 }, { width: 480, height: 270, fps: 24 }],
    ['medium', { height: 480, fps: 15 }, { width: 640, height: 360, fps: 15 }],
    ['low', { height: 480, fps: 30 }, { width: 320, height: 180, fps: 24 }],
    ['high', { height: 1080, fps: 60 }, { width: 1920, height: 1080, fps: 60 }],
    ['medium', null, { width: 1280, height: 720, fps: 48 }],
    ['low', null, { width: 640, height: 360, fps: 24 }],
    ['high', null, { width: 1920, height: 1080, fps: null }],
  ] as const)('%s of %j asks %j', (quality, target, size) => {
    expect(qualitySize(quality, target)).toEqual(size);
  });

  it('labels the options', () => {
    const target = { height: 1440, fps: 60 };
    expect(['auto', 'high', 'medium', 'low'].map((q) => qualityLabel(q as 'auto', target))).toEqual(['Auto (fit)', 'Source 1440p60', '720p48', '360p24']);
    expect(qualityLabel('high', null)).toBe('Source');
  });
});

describe('tile badge: the first rule that holds', () => {
  const base: TileFacts = { live: false, watching: false, deafened: false, muted: false, userInChannel: true, isSelf: false, mediaActive: true, inMedia: true };
  it.each([
    [{ live: true, muted: true, watching: true }, 'Live'],
    [{ watching: true, muted: true, deafened: true }, 'Watching'],
    [{ deafened: true, muted: true }, 'Deafened'],
    [{ muted: true }, 'Muted'],
    [{}, 'Connected'],
    [{ inMedia: false }, 'Connecting'],
    [{ inMedia: false, isSelf: true }, 'Connected'],
    [{ inMedia: false, userInChannel: false }, 'Connected'],
  ] as const)('%j → %s', (facts, badge) => {
    expect(tileBadge({ ...base, ...facts })).toBe(badge);
  });
});

it('gallery columns by members and width', () => {
  const table = [
    [1, 2000, 1],
    [2, 600, 1],
    [2, 1000, 2],
    [3, 600, 2],
    [4, 2000, 2],
    [5, 1000, 2],
    [7, 1600, 3],
  ];
  for (const [members, width, cols] of table) expect([members, width, galleryColumns(members, width)]).toEqual([members, width, cols]);
});

describe('listen-volume box placement', () => {
  it('stays 12 px inside, at least 264 px from the right and 140 px from the bottom', () => {
    expect(popoverPosition(1270, 790, 1280, 800)).toEqual({ left: 1016, top: 660 });
    expect(popoverPosition(400, 300, 1280, 800)).toEqual({ left: 400, top: 300 });
    expect(popoverPosition(2, 3, 1280, 800)).toEqual({ left: 12, top: 12 });
  });
});

describe('local speaking detector', () => {
  /** A byte frame of 512 samples: a sine of `amplitude` (of full scale 1) around 128. */
  const frame = (amplitude: number) => Array.from({ length: 512 }, (_, i) => 128 + Math.round(127 * amplitude * Math.sin(i / 3)));
  const run = (frames: number[][]) => {
    let s = initialSpeaking();
    return frames.map((f) => (s = speakingStep(s, rmsOfBytes(f))).speaking);
  };

  it('starts on the second loud frame and stops on the fourth quiet one', () => {
    const silent = frame(0);
    const loud = frame(0.3);
    let s = initialSpeaking();
    const states = [silent, silent, loud, loud, loud].map((f) => (s = speakingStep(s, rmsOfBytes(f))));
    expect(states.map((x) => x.speaking)).toEqual([false, false, false, true, true]);
    // the smoothed level decays over the silence; quiet frames count once it is under the low threshold
    let quiet = 0;
    for (let i = 0; i < 40 && s.speaking; i += 1) {
      s = speakingStep(s, rmsOfBytes(silent));
      if (s.smoothed < 0.0025) quiet += 1;
      else expect(s.speaking).toBe(true);
    }
    expect({ speaking: s.speaking, quiet }).toEqual({ speaking: false, quiet: 4 });
  });

  it('a steady hum from the first frame is the floor, not speech', () => {
    expect(run(Array.from({ length: 30 }, () => frame(0.05))).some(Boolean)).toBe(false);
  });
});

it('groups remote shares by sharer: newest video, audio only for watched ones, own and ended shares dropped', () => {
  const track = (readyState: 'live' | 'ended') => ({ readyState }) as MediaStreamTrack;
  const r = (participantId: string, source: string, kind: 'audio' | 'video', subscribedAt: number, state: 'live' | 'ended' = 'live'): ScreenRecordLike => ({
    participantId,
    source,
    kind,
    subscribedAt,
    track: track(state),
  });
  const old = r('a', 'screen_share', 'video', 1);
  const newer = r('a', 'screen_share', 'video', 5);
  const audio = r('a', 'screen_share_audio', 'audio', 2);
  const groups = groupRemoteShares([newer, old, audio, r('me', 'screen_share', 'video', 1), r('b', 'screen_share', 'video', 1, 'ended'), r('c', 'microphone', 'audio', 1)], 'me', []);
  expect(groups).toEqual([{ id: 'a', video: newer, audio: null }]);
  expect(groupRemoteShares([newer, audio], 'me', ['a'])).toEqual([{ id: 'a', video: newer, audio }]);
});

it('status panel: byte sizes and the ping colour', () => {
  expect([0, 1023, 1024, 1536, 5 * 1024 ** 2, 3 * 1024 ** 5].map(formatBytes)).toEqual(['0.0 B', '1023.0 B', '1.0 KB', '1.5 KB', '5.0 MB', '3072.0 TB']);
  expect([[null], [124], [125, 40], [219], [220], [null, 300]].map((p) => voicePingQuality(p))).toEqual(['unknown', 'good', 'ok', 'ok', 'bad', 'bad']);
});

it('stage store: watched ids de-duplicated, volumes rounded and clamped, cleared back to the start', () => {
  const s = useVoiceStageStore.getState();
  s.setJoinedRemoteStreamIds(['a', 'b', 'a']);
  s.setJoinedRemoteStreamIds((old) => [...old, 'b', 'c']);
  s.setSelectedStageStreamId('b');
  s.setStreamAudioVolume('a', 42.6);
  s.setStreamAudioVolume('b', 180);
  s.setStreamAudioVolume('c', Number.NaN);
  const after = useVoiceStageStore.getState();
  expect(after.joinedRemoteStreamIds).toEqual(['a', 'b', 'c']);
  expect(after.streamAudioVolumeById).toEqual({ a: 43, b: 100, c: 100 });
  expect(streamVolumeOf({ x: Number.POSITIVE_INFINITY }, 'x')).toBe(100);
  expect(streamVolumeOf({}, 'constructor')).toBe(100);
  after.clearVoiceStage();
  expect(useVoiceStageStore.getState()).toMatchObject({ joinedRemoteStreamIds: [], selectedStageStreamId: null, streamAudioVolumeById: {} });
});
