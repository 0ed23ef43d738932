// The program with real media: its microphone a tone and its speakers recorded
// on the audio server (audio.mjs), beside the test service with the media
// server; and what the program and a Chromium member (peer.mjs) hear of each
// other, told apart by pitch.
import { processTree, useAudioServer } from './audio.mjs';
import { launchWithService, waitFor } from './harness.mjs';

export const PROGRAM_TONE = 660;
export const PEER_TONE = 880;
/** A second peer's, where a room has two. */
export const OTHER_PEER_TONE = 1100;
/** The tones measured: the program's, the peers', and one nobody plays (noise reads there too). */
export const TONES = [PROGRAM_TONE, PEER_TONE, OTHER_PEER_TONE, 1500];

/** The program on a fresh home with the media server, the audio server's speakers and a microphone playing PROGRAM_TONE. */
export async function mediaProgram(t) {
  const audio = await useAudioServer(t);
  const speakers = await audio.addSpeakers();
  const microphone = await audio.addMicrophone({ frequency: PROGRAM_TONE, amplitude: 0.3 });
  const { service, home, app } = await launchWithService(t, { media: true });
  // the program's processes (the driver itself is no client of the audio server)
  const programPids = () => processTree(app.pid).slice(1);
  return { audio, speakers, microphone, service, home, app, programPids };
}

/**
 * Signs the program in as a sign-in would: the session (and the settings record, and any other local storage
 * `entries`, name -> text) stored, then a reload.
 */
export async function signIn(app, session, settings = {}, entries = {}) {
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(
    `for (const [name, value] of Object.entries(arguments[0])) localStorage.setItem(name, value);
     location.reload();
     return true;`,
    { vantoria_session: JSON.stringify(session), 'vantoria.settings': JSON.stringify({ minimizeToTray: false, ...settings }), ...entries },
  );
}

/** Clicks the element of `selector` once it is there and enabled. */
export const click = (app, selector) =>
  waitFor(() => app.exec(`const b = document.querySelector(arguments[0]); if (!b || b.disabled) return false; b.click(); return true;`, selector), {
    what: selector,
  });

/**
 * What the program was doing with media, for a failure's message: its streams on the audio server, its media
 * elements, its peer connections, and the value of `page` (a page expression) when given.
 */
export async function programState({ app, audio, programPids }, page = null) {
  const streams = await audio.playbackStreams(programPids()).catch(() => []);
  const elements = await app
    .exec(`return [...document.querySelectorAll('audio')].map((a) => [a.paused, a.muted, a.volume, a.readyState].join('/')).join(' ')`)
    .catch((e) => String(e));
  const layer = await app
    .run(`const out = [];
      for (const pc of window.__vantoriaPeerConnections ?? []) {
        const stats = await pc.getStats().catch(() => new Map());
        out.push([pc.connectionState, pc.getTransceivers().filter((x) => x.kind === 'audio').map((x) => [x.tid, x.mid, x.direction, x.receiver.framesReceived, x.audioOutput?.level, x.firedFor].join(':')).join(' '),
          [...stats.values()].filter((x) => x.type === 'inbound-rtp').map((x) => x.packetsReceived).join(',')]);
      }
      return out;`)
    .catch((e) => String(e));
  const shown = page ? `; page: ${await app.exec(`return ${page}`).catch((e) => String(e))}` : '';
  return `streams: ${JSON.stringify(streams.map((x) => [x.name, x.corked]))}; audio elements: ${elements}; layer: ${JSON.stringify(layer)}${shown}`;
}

/**
 * Waits until the program's speakers carry `tone` (a tone or a list of them) as the loudest of TONES (`heard`) or
 * nothing of it; on failure the message says what was heard last and what the program was doing (and `page`, a page
 * expression, if given).
 */
export async function speakersHear(program, heard, what, { tone = PEER_TONE, page = null } = {}) {
  const tones = [tone].flat();
  let last = null;
  try {
    return await waitFor(
      async () => {
        const m = (last = await program.speakers.measure(400, TONES));
        return heard ? tones.includes(m.loudest) && tones.every((f) => m.levels[f] > 0.01) && m : tones.every((f) => m.levels[f] < 0.002) && m;
      },
      { timeout: 10_000, what },
    );
  } catch (error) {
    error.message += `; last heard: ${JSON.stringify(last)}; ${await programState(program, page)}`;
    throw error;
  }
}

/**
 * Waits until the peer hears the program (`heard`) or silence: by loudness, or with `tone` by pitch (the tone the
 * loudest of TONES, or nothing of it), in the track of `from` (an identity) when given.
 */
export async function peerHears(peer, heard, what, { tone = null, from = null } = {}) {
  let last = null;
  try {
    return await waitFor(
      async () => {
        if (tone === null) {
          const level = (last = await peer.loudness());
          return heard ? level > 0.01 : level < 0.002;
        }
        const levels = (last = await peer.toneLevels(TONES, { from }));
        const loudest = TONES.reduce((a, b) => (levels[b] > levels[a] ? b : a));
        return heard ? loudest === tone && levels[tone] > 0.01 : levels[tone] < 0.002;
      },
      { timeout: 10_000, what },
    );
  } catch (error) {
    error.message += `; the peer heard last: ${JSON.stringify(last)}`;
    throw error;
  }
}
