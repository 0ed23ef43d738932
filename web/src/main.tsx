import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import App from './App';
import './i18n'; // sets the start language before anything renders
import { wireApp } from './app/wiring';
import { startBootChecks } from './lib/boot';
import { startThemeSync } from './stores/themeActions';
import { restoreSession } from './stores/authStore';
import './index.css';

wireApp();
startBootChecks();
startThemeSync(document.documentElement);
// A stored central session is in place before the first render, so a signed-in
// start never shows the sign-in pages first.
void restoreSession();

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <BrowserRouter>
        <App />
      </BrowserRouter>
    </StrictMode>,
  );
}
