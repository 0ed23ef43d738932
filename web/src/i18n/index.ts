import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import en from './locales/en';
import es from './locales/es';
import { startLanguage } from './startLanguage';

// Set up once, synchronously, when this module loads, so the first render is
// already in the user's language. Interpolated values are inserted as given:
// views render translated strings as text nodes only, never as markup.
void i18n.use(initReactI18next).init({
  resources: { en: { translation: en }, es: { translation: es } },
  lng: startLanguage(),
  fallbackLng: 'en',
  ns: ['translation'],
  defaultNS: 'translation',
  interpolation: { escapeValue: false },
  initAsync: false,
});

export const TRANSLATIONS = { en, es } as const;
export default i18n;
