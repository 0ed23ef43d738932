import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import { THEME_TEMPLATE_FILE_NAME, buildThemeTemplateArchive } from './template';
import { parseThemeFile } from './themes';

describe('theme template archive', () => {
  it('holds an importable dark-zib theme file and the guide', async () => {
    const zip = await JSZip.loadAsync(await buildThemeTemplateArchive());
    expect(Object.keys(zip.files).sort()).toEqual(['README.md', THEME_TEMPLATE_FILE_NAME]);

    const text = await zip.file(THEME_TEMPLATE_FILE_NAME)!.async('string');
    expect(text).toContain('\n  "themeName": "DarkZib",');
    const parsed = parseThemeFile(text);
    expect(parsed.ok).toBe(true);
    expect(JSON.parse(text)).toMatchObject({ author: 'Vantoria', version: '1.0' });
    expect(JSON.parse(text).colors).toMatchObject({ 'accent-hover': '#8866ee', accent: '#9b77ff' });

    const readme = await zip.file('README.md')!.async('string');
    for (const key of ['themeName', 'colors', 'bg-deepest', 'accent-hover', 'border', 'rgb()']) {
      expect(readme).toContain(key);
    }
  });
});
