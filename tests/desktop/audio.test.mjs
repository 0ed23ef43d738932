// The program on a real audio server: what its page plays is heard on the
// speakers, and its page records the server's default source (the microphone's
// tone), leaving no recording stream once the tracks stop. The engine's mock
// microphone comes only with its own flag.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { processTree, useAudioServer } from './audio.mjs';
import { launch, makeHome, waitFor } from './harness.mjs';

const CANDIDATES = [440, 660, 880, 1500];

async function launchProgram(t, options = {}) {
  const home = makeHome();
  const app = await launch({ env: home.env, ...options });
  t.after(async () => {
    await app.close();
    home.cleanup();
  });
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  return app;
}

const ok = (result) => {
  assert.equal(result.ok, true, result.e);
  return result.v;
};

/** Opens the default microphone in the page; answers the track's label. The page measures it with `window.__hear`. */
const openMicrophone = (app) =>
  app
    .run(
      `const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
       const ctx = new AudioContext();
       await ctx.resume();
       const analyser = ctx.createAnalyser();
       analyser.fftSize = 8192;
       const silent = ctx.createGain();
       silent.gain.value = 0;
       ctx.createMediaStreamSource(stream).connect(analyser);
       analyser.connect(silent).connect(ctx.destination);
       // the loudest of the candidate frequencies (in dB of the analyser's spectrum), and each one's level
       window.__hear = (candidates) => {
         const bins = new Float32Array(analyser.frequencyBinCount);
         analyser.getFloatFrequencyData(bins);
         const level = (f) => bins[Math.round((f * analyser.fftSize) / ctx.sampleRate)];
         const levels = Object.fromEntries(candidates.map((f) => [f, level(f)]));
         const loudest = candidates.reduce((a, b) => (levels[b] > levels[a] ? b : a));
         return { loudest, levels };
       };
       window.__microphone = { stream, ctx };
       return stream.getAudioTracks()[0].label;`,
    )
    .then(ok);

const hears = (app, frequency) =>
  waitFor(
    async () => {
      const heard = ok(await app.run(`return window.__hear(args[0]);`, CANDIDATES));
      return heard.loudest === frequency && heard.levels[frequency] > -50 ? heard : null;
    },
    { timeout: 10_000, what: `the page to hear ${frequency} Hz` },
  );

test('the page is heard on the speakers and records the default microphone; stopping its tracks leaves no recording stream', async (t) => {
  const audio = await useAudioServer(t);
  const speakers = await audio.addSpeakers();
  const mic = await audio.addMicrophone({ frequency: 660 });
  const app = await launchProgram(t);
  const programPids = () => processTree(app.pid).slice(1);

  // a Web Audio tone of 440 Hz at gain 0.3 (a sine of amplitude 0.3 has an RMS of 0.212), started by a click as a
  // user starts sound: the engine lets a page play only after a gesture
  await app.exec(`const button = document.createElement('button');
    button.id = 'test-play-tone';
    button.textContent = 'Play tone';
    button.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 2147483647; width: 200px; height: 60px';
    button.onclick = () => {
      const ctx = new AudioContext();
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.frequency.value = 440;
      gain.gain.value = 0.3;
      osc.connect(gain).connect(ctx.destination);
      osc.start();
      window.__tone = ctx;
      button.remove();
    };
    document.body.append(button);
    return true;`);
  await app.click(await app.find("//button[@id='test-play-tone']"));
  await waitFor(async () => (await speakers.measure(200)).rms > 0.1, { timeout: 15_000, what: 'the tone on the speakers' });
  const played = await speakers.measure(1000, CANDIDATES);
  assert.equal(played.loudest, 440);
  assert.ok(Math.abs(played.rms - 0.212) < 0.02, `RMS ${played.rms}`);
  assert.ok(Math.abs(played.levels[440] - 0.3) < 0.05, `440 Hz at ${played.levels[440]}`);
  assert.ok((await audio.playbackStreams(programPids())).length >= 1, 'the program plays to the server');

  ok(await app.run(`await window.__tone.close(); return true;`));
  await waitFor(async () => (await speakers.measure(300)).rms < 0.001, { what: 'silence after the tone' });

  // the microphone: the server's default source, not the engine's mock device
  const label = await openMicrophone(app);
  assert.notEqual(label, 'Mock audio device 1');
  await hears(app, 660);
  const recording = await audio.recordingStreams(programPids());
  assert.deepEqual(
    recording.map((s) => s.device),
    ['microphone'],
  );
  // the media service records it; the page plays its sound into its own audio graph
  assert.deepEqual(
    recording.map((s) => readFileSync(`/proc/${s.pid}/comm`, 'utf8').trim()),
    ['vantoria-media'],
  );
  // the page follows the microphone's tone as it changes
  await mic.setTone(880);
  await hears(app, 880);

  // a recording of it (a voice message, on a stream of its own) holds its sound; the engine's recorder keeps about
  // half of a 2 s recording now and then, of its own captures too, so only a second of it is asked for
  const recorded = ok(
    await app.run(`const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
       const recorder = new MediaRecorder(stream);
       const chunks = [];
       recorder.ondataavailable = (event) => chunks.push(event.data);
       const stopped = new Promise((resolve) => (recorder.onstop = resolve));
       recorder.start(250);
       await new Promise((resolve) => setTimeout(resolve, 2000));
       recorder.stop();
       await stopped;
       stream.getTracks().forEach((track) => track.stop());
       const buffer = await window.__microphone.ctx.decodeAudioData(await new Blob(chunks).arrayBuffer());
       const samples = buffer.getChannelData(0);
       let sum = 0;
       for (const x of samples) sum += x * x;
       return { seconds: buffer.duration, rms: Math.sqrt(sum / samples.length) };`),
  );
  assert.ok(recorded.seconds > 0.9 && recorded.seconds < 2.3, `${recorded.seconds} s recorded in 2 s`);
  assert.ok(recorded.rms > 0.1, `RMS ${recorded.rms}`);

  ok(await app.run(`window.__microphone.stream.getTracks().forEach((track) => track.stop()); await window.__microphone.ctx.close(); return true;`));
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
});

test('with --mock-capture-devices the page records the mock microphone and nothing from the audio server', async (t) => {
  const audio = await useAudioServer(t);
  await audio.addMicrophone({ frequency: 660 });
  const app = await launchProgram(t, { mockCaptureDevices: true });

  assert.equal(await openMicrophone(app), 'Mock audio device 1');
  // the mock microphone's own sound is loudest near 1.5 kHz
  await hears(app, 1500);
  assert.deepEqual(await audio.recordingStreams(processTree(app.pid).slice(1)), []);
});
