// Signs the page in with the stored session that scripts/bench puts in front of
// this script (BENCH_SESSION: a realm's local session), before the client's own
// scripts run; opens the channel "general" and posts "signed-in" once its first
// message rows are drawn.
(() => {
  localStorage.setItem('vantoria_session', globalThis.BENCH_SESSION);
  let clicked = false;
  const tick = () => {
    const row = document.querySelector('[data-testid="channel-row-general"]');
    if (row && !clicked) {
      (row.querySelector('button') ?? row).click();
      clicked = true;
    }
    if (clicked && document.querySelector('[data-testid="message-row"]')) {
      window.webkit.messageHandlers.kevraBench.postMessage('signed-in');
      return;
    }
    setTimeout(tick, 100);
  };
  addEventListener('DOMContentLoaded', tick);
})();
