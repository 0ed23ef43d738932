import { useRef, useState, type ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, FormError } from '../ui';
import { importThemeText, removeCustomTheme } from '../../themes/actions';
import { downloadThemeTemplate } from '../../themes/template';
import { BUILT_IN_THEMES } from '../../themes/themes';
import { useCustomThemeStore } from '../../themes/store';
import { useSettingsStore } from '../../settings/store';

/** Theme choice, custom theme import and removal, and the template download. */
export function ThemePicker() {
  const { t } = useTranslation();
  const theme = useSettingsStore((s) => s.theme);
  const setTheme = useSettingsStore((s) => s.setTheme);
  const customThemes = useCustomThemeStore((s) => s.themes);
  const [error, setError] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const onFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    if (!file) return;
    let text: string;
    try {
      text = await file.text();
    } catch {
      text = '';
    }
    const result = importThemeText(text);
    if (result.ok) {
      setError(null);
      input.value = '';
    } else {
      setError(result.error);
    }
  };

  const option = (selected: boolean) =>
    `flex w-full items-center justify-between gap-3 rounded border px-3 py-2 text-left ${
      selected ? 'border-accent bg-bg-hover' : 'border-border hover:bg-bg-hover'
    }`;

  return (
    <section className="flex flex-col gap-3" data-testid="theme-picker">
      <div>
        <h3 className="text-base font-semibold text-text-primary">{t('settingsContent.theme')}</h3>
        <p className="text-sm text-text-secondary">{t('settingsContent.themeDesc')}</p>
      </div>
      <ul className="flex flex-col gap-2">
        {BUILT_IN_THEMES.map((builtIn) => (
          <li key={builtIn.id}>
            <button
              type="button"
              aria-pressed={theme === builtIn.id}
              className={option(theme === builtIn.id)}
              onClick={() => setTheme(builtIn.id)}
            >
              <span className="font-medium">{builtIn.label}</span>
              <span className="text-sm text-text-hint">{t(builtIn.descKey)}</span>
            </button>
          </li>
        ))}
        {customThemes.map((custom) => (
          <li key={custom.id} className="flex items-center gap-2">
            <button
              type="button"
              aria-pressed={theme === custom.id}
              className={option(theme === custom.id)}
              onClick={() => setTheme(custom.id)}
            >
              <span className="font-medium">{custom.themeName}</span>
              <span className="text-sm text-text-hint">
                {t('settingsContent.themeBy', { author: custom.author, version: custom.version })}
              </span>
            </button>
            <Button
              variant="ghost"
              size="sm"
              aria-label={t('settingsContent.removeTheme', { theme: custom.themeName })}
              onClick={() => removeCustomTheme(custom.id)}
            >
              ×
            </Button>
          </li>
        ))}
      </ul>
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" size="sm" onClick={() => void downloadThemeTemplate()}>
          {t('settingsContent.downloadThemeTemplate')}
        </Button>
        <Button variant="secondary" size="sm" onClick={() => fileInput.current?.click()}>
          {t('settingsContent.importCustomTheme')}
        </Button>
        <input
          ref={fileInput}
          type="file"
          accept=".json"
          className="hidden"
          data-testid="theme-import-input"
          onChange={(e) => void onFile(e)}
        />
      </div>
      <FormError error={error} />
    </section>
  );
}
