// The busy-channel soak inside the program. scripts/bench puts BENCH_SESSION
// (a realm's local session) and BENCH_REALM (the realm's address) in front of
// this script and soak-page.js. The page signs in, opens "general" and starts
// watching it ("soak-ready"); the bench starts the poster and restarts the
// realm halfway. Once the poster is done and the list has held every message
// (or 20 s later) the page posts "soak-result" with the figures as JSON (see
// soak-page.js), then opens
// "random" ("soak-left") so the bench can measure memory after leaving.
(() => {
  localStorage.setItem('vantoria_session', globalThis.BENCH_SESSION);
  const post = (text) => window.webkit.messageHandlers.kevraBench.postMessage(text);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const click = (id) => {
    const row = document.querySelector(`[data-testid="channel-row-${id}"]`);
    if (!row) return false;
    (row.querySelector('button') ?? row).click();
    return true;
  };
  const run = async () => {
    while (!click('general')) await sleep(100);
    while (!document.querySelector('[data-testid="message-row"]')) await sleep(100);
    window.__soak.start('soak', globalThis.BENCH_SOAK_BUSY !== false);
    post('soak-ready');
    let state = null;
    for (;;) {
      await sleep(500);
      try {
        // progress only: the post times are large, and fetched once at the end
        state = await (await fetch(`${globalThis.BENCH_REALM}/__test/poster?times=0`)).json();
      } catch {
        // the realm is restarting: ask again
        continue;
      }
      if (state.count > 0 && !state.running && state.posted >= state.count) break;
    }
    const end = Date.now() + 20_000;
    while (Date.now() < end && window.__soak.heldCount() < state.count) await sleep(100);
    // the frame after the last one, so the rows it drew are stamped too
    await sleep(500);
    const { times } = await (await fetch(`${globalThis.BENCH_REALM}/__test/poster`)).json();
    const result = window.__soak.result(times);
    window.__soak.stop();
    post(`soak-result ${JSON.stringify({ ...result, times })}`);
    await sleep(2000);
    click('random');
    post('soak-left');
  };
  addEventListener('DOMContentLoaded', () => void run());
})();
