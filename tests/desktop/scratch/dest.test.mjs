import { test } from 'node:test';
import { useAudioServer } from '../audio.mjs';
import { launch, makeHome, waitFor } from '../harness.mjs';
test('dest', async (t) => {
  const audio = await useAudioServer(t);
  const speakers = await audio.addSpeakers();
  await audio.addMicrophone({ frequency: 660, amplitude: 0.3 });
  const home = makeHome();
  const app = await launch({ env: home.env });
  t.after(() => app.close());
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  for (const variant of ['mic-element', 'element']) {
    console.log(variant, JSON.stringify(await app.run(`
      const ctx = new AudioContext({ sampleRate: 48000 });
      const osc = ctx.createOscillator(); osc.frequency.value = 880;
      const g = ctx.createGain(); g.gain.value = 0.3;
      const dest = ctx.createMediaStreamDestination();
      osc.connect(g).connect(dest); osc.start();
      if (args[0] === 'element-ctx-dest') { const z = ctx.createGain(); z.gain.value = 0; g.connect(z).connect(ctx.destination); }
      let el = null;
      if (args[0] === 'mic-element') { const s = await navigator.mediaDevices.getUserMedia({ audio: true }); el = new Audio(); el.srcObject = s; document.body.append(el); await el.play().catch((e) => 'play: ' + e); }
      else if (args[0] !== 'webaudio') { el = new Audio(); el.autoplay = true; el.srcObject = dest.stream; document.body.append(el); await el.play().catch((e) => 'play: ' + e); }
      else { const c2 = new AudioContext(); c2.createMediaStreamSource(dest.stream).connect(c2.destination); window.__c2 = c2; }
      await new Promise((r) => setTimeout(r, 1500));
      window.__keep = (window.__keep || []).concat([ctx, el]);
      return { state: ctx.state, ready: el && el.readyState, paused: el && el.paused, track: dest.stream.getAudioTracks()[0].muted };`, variant)));
    console.log(variant, JSON.stringify(await speakers.measure(800, [660, 880])));
    await app.run(`for (const x of window.__keep) { if (x instanceof AudioContext) await x.close(); else if (x) { x.pause(); x.srcObject = null; } } if (window.__c2) await window.__c2.close(); window.__keep = []; return 1;`);
  }
});
