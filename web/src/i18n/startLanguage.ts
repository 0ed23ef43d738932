import { readItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';

/**
 * The language to start in, read straight from the stored settings record
 * (the settings store may not exist yet): "es" when it says so, else "en".
 */
export function startLanguage(): 'en' | 'es' {
  try {
    const raw = readItem(STORAGE_KEYS.settings);
    if (raw === null) return 'en';
    const record: unknown = JSON.parse(raw);
    return typeof record === 'object' && record !== null && (record as { language?: unknown }).language === 'es'
      ? 'es'
      : 'en';
  } catch {
    return 'en';
  }
}
