import { downloadBlob } from '../lib/download';
import { DARK_ZIB_COLORS } from './themes';

// The downloadable theme template: a theme file to edit and a short guide.

export const THEME_TEMPLATE_ARCHIVE_NAME = 'vantoria-theme-template.zip';
export const THEME_TEMPLATE_FILE_NAME = 'vantoria-theme-template.json';
/** Where community themes are shared; written into the template's `source`. */
export const COMMUNITY_THEMES_URL = 'https://vantoria.app/community/themes';

export function themeTemplateJson(): string {
  const template = {
    themeName: 'DarkZib',
    author: 'Vantoria',
    version: '1.0',
    source: COMMUNITY_THEMES_URL,
    colors: DARK_ZIB_COLORS,
  };
  return `${JSON.stringify(template, null, 2)}\n`;
}

export const THEME_TEMPLATE_README = `# Vantoria theme template

## Quick start

1. Open \`${THEME_TEMPLATE_FILE_NAME}\` and change the name, the author and the colours.
2. In Vantoria open Profile Settings, then Appearance.
3. Click "↑ Import Custom Theme" and select your file. The theme is applied at once.

## File structure

\`\`\`json
{
  "themeName": "My Theme",
  "author": "You",
  "version": "1.0",
  "source": "${COMMUNITY_THEMES_URL}",
  "colors": { "bg-deepest": "#1e1133", "...": "all 12 keys" }
}
\`\`\`

### Required fields

- \`themeName\`: the name shown in the theme list (not empty).
- \`colors\`: an object with all 12 colour keys listed below.

### Optional fields

- \`author\`: shown after "by".
- \`version\`: shown after "v" (defaults to 1.0).
- \`source\`: where your theme comes from.

## Colour keys

### Background

| key | used for |
|---|---|
| \`bg-deepest\` | the deepest layer: server rail, window background |
| \`bg-sidebar\` | channel and member sidebars |
| \`bg-chat\` | the chat area |
| \`bg-hover\` | rows and buttons under the pointer |
| \`bg-input\` | text fields and the message composer |
| \`bg-elevated\` | menus, pop-ups and dialogs |

### Text

| key | used for |
|---|---|
| \`text-primary\` | main text and headings |
| \`text-secondary\` | labels and secondary text |
| \`text-muted\` | hints, timestamps and disabled text |

### Accent

| key | used for |
|---|---|
| \`accent\` | buttons, links, selection and highlights |
| \`accent-hover\` | accent elements under the pointer |

### Border

| key | used for |
|---|---|
| \`border\` | dividers and outlines |

## Accepted colour forms

Hex colours with a leading "#": 6 digits (\`#ff0000\`) or 3 digits (\`#f00\`), upper or lower case.
4 or 8 digits (the last ones for transparency) work as well.
Not accepted: \`rgb()\`, colour names, or hex without "#".

## Help

Share your theme or ask for help at ${COMMUNITY_THEMES_URL}.
`;

/** Builds the template archive; the zip library is loaded only when asked for. */
export async function buildThemeTemplateArchive(): Promise<Uint8Array> {
  const { default: JSZip } = await import('jszip');
  const zip = new JSZip();
  zip.file(THEME_TEMPLATE_FILE_NAME, themeTemplateJson());
  zip.file('README.md', THEME_TEMPLATE_README);
  return zip.generateAsync({ type: 'uint8array' });
}

/** Offers the template archive as a download. */
export async function downloadThemeTemplate(): Promise<void> {
  const bytes = await buildThemeTemplateArchive();
  downloadBlob(new Blob([bytes as BlobPart], { type: 'application/zip' }), THEME_TEMPLATE_ARCHIVE_NAME);
}
