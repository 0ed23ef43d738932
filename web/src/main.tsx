import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import App from './App';
import './i18n'; // sets the start language before anything renders
import { startBootChecks } from './lib/boot';
import { startThemeSync } from './lib/themeActions';
import './index.css';

startBootChecks();
startThemeSync(document.documentElement);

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
