// Times page-to-native round trips: through __KEVRA__ with a no-op command in the
// program, through the bare script-message-with-reply handler in the floor.
// WebKit rounds performance.now() to whole milliseconds, so batches are timed.
addEventListener('load', () => setTimeout(async () => {
  const call = window.__KEVRA__
    ? () => window.__KEVRA__.core.invoke('get_app_version')
    : () => window.webkit.messageHandlers.floor.postMessage('x');
  for (let i = 0; i < 300; i++) await call();
  let t = performance.now();
  for (let i = 0; i < 2000; i++) await call();
  const sequential = (performance.now() - t) / 2000;
  t = performance.now();
  await Promise.all(Array.from({ length: 1000 }, call));
  const inFlight = performance.now() - t;
  window.webkit.messageHandlers.kevraBench.postMessage(`round-trip ${sequential.toFixed(4)} ${inFlight.toFixed(1)}`);
}, 500));
