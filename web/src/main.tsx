import { StrictMode, useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { App } from './app/App';
import './i18n'; // sets the start language before anything renders
import { wireApp } from './app/wiring/root';
import { startBootChecks } from './app/boot';
import { startThemeSync } from './themes/actions';
import { restoreSession } from './auth/store';
import { installPeerConnectionLayer } from './webrtc/install';
import './index.css';

// Inside the desktop program, peer connections are carried by its media service
// when the engine has none of its own.
installPeerConnectionLayer();
wireApp();

// Start-up marks read by scripts/bench: the modules have run, the first render
// begins, and the first render is committed to the document.
performance.mark('vantoria:modules-done');

// Settles once the first render has reached the screen: two animation frames
// after its commit, then a task. A window that starts hidden draws no frames,
// so three seconds also do.
let firstPainted: () => void = () => {};
const afterFirstPaint = new Promise<void>((resolve) => {
  firstPainted = resolve;
  setTimeout(resolve, 3000);
});

function FirstRenderMark() {
  useLayoutEffect(() => {
    performance.mark('vantoria:first-render');
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(firstPainted, 0)));
  }, []);
  return null;
}

startBootChecks(afterFirstPaint);
startThemeSync(document.documentElement);
// A stored central session is in place before the first render, so a signed-in
// start never shows the sign-in pages first.
void restoreSession();

const rootElement = document.getElementById('root');
if (rootElement) {
  performance.mark('vantoria:render-start');
  createRoot(rootElement).render(
    <StrictMode>
      <BrowserRouter>
        <App />
      </BrowserRouter>
      <FirstRenderMark />
    </StrictMode>,
  );
}
