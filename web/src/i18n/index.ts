import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import en from './locales/en';
import type { TranslationTable } from './locales/en';
import { startLanguage } from './startLanguage';

type Language = 'en' | 'es';

// English is the fallback and always present; another language's table loads
// when it is needed, so a start never carries the language it does not show.
const LOADERS: Record<Exclude<Language, 'en'>, () => Promise<TranslationTable>> = {
  es: () => import('./locales/es').then((m) => m.default),
};

const start = startLanguage();
// The start language's table is in place before this module finishes loading,
// so the first render is already in the user's language.
const startTable = start === 'en' ? null : await LOADERS[start]();

// Set up once, synchronously, when this module loads. Interpolated values are
// inserted as given: views render translated strings as text nodes only, never
// as markup. Views render again when a table arrives ("added").
void i18n.use(initReactI18next).init({
  resources: { en: { translation: en }, ...(startTable ? { [start]: { translation: startTable } } : {}) },
  lng: start,
  fallbackLng: 'en',
  ns: ['translation'],
  defaultNS: 'translation',
  interpolation: { escapeValue: false },
  initAsync: false,
  react: { bindI18nStore: 'added' },
});

// A switch to a language whose table is not here yet shows English until the
// table has arrived.
i18n.on('languageChanged', (language) => {
  if (language === 'en' || !(language in LOADERS) || i18n.hasResourceBundle(language, 'translation')) return;
  void LOADERS[language as Exclude<Language, 'en'>]().then((table) => {
    i18n.addResourceBundle(language, 'translation', table);
  });
});

export default i18n;
