import { expect, test, distAssets, distIndexHtml } from './fixtures';

const SOUND_NAMES = [
  'Ambience Setting Sounds', 'Deafen', 'Incoming Call', 'Mute', 'New Message', 'New Message from a DM',
  'New Message in Channel', 'New Message in current DM', 'Outgoing Call', 'Push To Talk Activate',
  'Push To Talk Deactivate', 'Screenshare User Joined Stream', 'Screenshare User Left Stream', 'Undeafen',
  'Unmute', 'User Joined', 'User Left', 'User Moved',
];
const HASHED = /^(.+)-([\w-]{8})\.(js|css|wasm|ogg|mp3)$/;

test('build output: hashed names, shared chunks, sounds and no precompressed copies', () => {
  const files = distAssets();
  for (const f of files) expect(f, f).toMatch(HASHED);
  const base = (ext: string) => files.filter((f) => f.endsWith(`.${ext}`)).map((f) => HASHED.exec(f)![1]);

  expect(base('js')).toEqual(expect.arrayContaining(['index', 'calls', 'vendor-react-p1', 'InvitePage', 'MainLayout', 'es']));
  expect(base('css')).toEqual(['index']);
  expect(base('wasm')).toEqual(['rnnoise']);
  expect(base('ogg').sort()).toEqual([...SOUND_NAMES].sort());
  expect(base('mp3').sort()).toEqual(SOUND_NAMES.filter((n) => !n.startsWith('Push To Talk')).sort());
  expect(files.filter((f) => /\.(br|gz)$/.test(f))).toEqual([]);
});

test('index.html: relative URLs, entry then preloads then stylesheet, no inline code, empty root', () => {
  const html = distIndexHtml();
  // the default theme is named from the start, so the page draws its colours before the theme code runs
  expect(html).toMatch(/<html lang="en" class="dark" data-theme="dark-zib">/);
  expect(html).toContain('<title>Vantoria</title>');
  expect(html).toContain('<link rel="manifest" href="./site.webmanifest" />');

  const head = html.slice(0, html.indexOf('</head>'));
  const tags = [...head.matchAll(/<(script|link) ([^>]*)>/g)]
    .map((m) => m[0])
    .filter((t) => /src="\.\/assets|href="\.\/assets/.test(t));
  expect(tags).toHaveLength(4);
  expect(tags[0]).toMatch(/^<script type="module" crossorigin src="\.\/assets\/index-[\w-]{8}\.js">$/);
  expect(tags[1]).toMatch(/rel="modulepreload" crossorigin href="\.\/assets\/vendor-react-p1-[\w-]{8}\.js"/);
  expect(tags[2]).toMatch(/rel="modulepreload" crossorigin href="\.\/assets\/calls-[\w-]{8}\.js"/);
  expect(tags[3]).toMatch(/rel="stylesheet" crossorigin href="\.\/assets\/index-[\w-]{8}\.css"/);

  expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/); // every script has a src
  expect(html).not.toMatch(/<style|\sstyle=/);
  expect(html).not.toMatch(/(src|href)="\/(?!\/)/); // nothing root-relative
  expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
});

test('static files: manifest, icons and badges are served with their types', async ({ request }) => {
  const manifest = await request.get('/site.webmanifest');
  expect(manifest.headers()['content-type']).toBe('application/manifest+json');
  const m = await manifest.json();
  expect(m).toMatchObject({
    name: 'Vantoria',
    short_name: 'Vantoria',
    description: 'A cozy self-hosted chat application',
    start_url: '/',
    scope: '/',
    display: 'standalone',
    orientation: 'portrait-primary',
    theme_color: '#1f2937',
    background_color: '#111827',
  });
  expect(m.icons).toEqual([
    { src: '/web-app-manifest-192x192.png', sizes: '192x192', type: 'image/png', purpose: 'any maskable' },
    { src: '/web-app-manifest-512x512.png', sizes: '512x512', type: 'image/png', purpose: 'any maskable' },
  ]);

  const kinds = ['Beta', 'Staff', 'Supporter', 'Year1', 'Year2', 'Year3', 'Year4', 'Year5', 'Year6'];
  const files: Array<[string, string]> = [
    ['/favicon.ico', 'image/x-icon'],
    ['/icon.ico', 'image/x-icon'],
    ['/favicon.svg', 'image/svg+xml'],
    ...['/favicon-96x96.png', '/apple-touch-icon.png', '/web-app-manifest-192x192.png', '/web-app-manifest-512x512.png',
      '/Vantoria.png', '/Vantoria-512.png']
      .map((p): [string, string] => [p, 'image/png']),
    ...kinds.flatMap((k): Array<[string, string]> => [
      [`/badges/Vantoria${k}.png`, 'image/png'],
      [`/badges/Vantoria${k}BG.png`, 'image/png'],
    ]),
  ];
  for (const [path, type] of files) {
    const r = await request.get(path);
    expect(r.headers()['content-type'], path).toBe(type);
    const body = await r.body();
    if (type === 'image/png') expect(body.subarray(0, 4).toString('latin1'), path).toBe('\x89PNG');
    if (type === 'image/x-icon') expect([...body.subarray(0, 4)], path).toEqual([0, 0, 1, 0]);
  }
});
