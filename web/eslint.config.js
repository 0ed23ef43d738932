import js from '@eslint/js';
import boundaries from 'eslint-plugin-boundaries';
import importX from 'eslint-plugin-import-x';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The layers of the client (README.md, "Layers"), bottom up: platform, state,
// views, app. A layer imports only from the layers below it and its own.
// Type-only imports are allowed across them: they carry the shape of data, not
// a dependency at run time.
const PLATFORM = ['lib', 'api', 'realtime', 'crypto', 'devices', 'dmkeys', 'localdb', 'i18n', 'markup', 'embeds'];

// Matched in order: the first element that fits a file's folder is its layer. The entry, src/main.tsx, is the
// app's too; it sits in no folder, so no element holds it (nothing imports it).
const layers = [
  // The realm and central connections follow the session's stores: state, above the socket layer they drive.
  { type: 'state', pattern: 'src/realtime/connections', capture: ['feature'] },
  ...PLATFORM.map((folder) => ({ type: 'platform', pattern: `src/${folder}` })),
  { type: 'app', pattern: 'src/app' },
  { type: 'view', pattern: 'src/components/*', capture: ['area'] },
  { type: 'state', pattern: 'src/*', capture: ['feature'] },
];

const valueImport = { kind: 'value' };

const folderRules = {
  default: 'allow',
  policies: [
    {
      from: { element: { type: 'platform' } },
      disallow: { to: { element: { types: ['state', 'view', 'app'] } }, dependency: valueImport },
      message: 'the platform layer imports no feature state, view or app code: pass the value in, or move the code that reads it',
    },
    {
      from: { element: { type: 'state' } },
      disallow: { to: { element: { types: ['view', 'app'] } }, dependency: valueImport },
      message: 'feature state imports no view or app code: export an install… function for app/wiring/, or a hook slot the wiring fills',
    },
    {
      from: { element: { type: 'view' } },
      disallow: { to: { element: { type: 'app' } }, dependency: valueImport },
      message: 'views import no app code: the app passes in what a view needs',
    },
    {
      from: { element: { type: 'view' } },
      disallow: {
        to: {
          element: {
            type: 'view',
            captured: { area: '!{{ from.element.captured.area }}' },
            fileInternalPath: '!{index.ts,lazy.ts}',
          },
        },
      },
      message: 'components/{{ from.element.captured.area }} reaches components/{{ to.element.captured.area }} only through its index (or lazy.ts for parts loaded on demand)',
    },
  ],
};

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'test-results'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser } },
    plugins: { 'react-hooks': reactHooks },
    rules: { ...reactHooks.configs.recommended.rules },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { boundaries, 'import-x': importX },
    settings: {
      'boundaries/elements': layers,
      'boundaries/include': ['src/**/*'],
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
      'import-x/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/extensions': ['.ts', '.tsx', '.js'],
    },
    rules: {
      'boundaries/dependencies': [2, folderRules],
      // No module reaches itself again through static value imports. A chain with a dynamic import (a part loaded
      // on demand) is no cycle at start.
      'import-x/no-cycle': [2, { ignoreExternal: true, allowUnsafeDynamicCyclicDependency: true }],
    },
  },
  {
    files: ['**/*.{js,mjs}', 'vite.config.ts', 'tooling/**', 'e2e/**'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Playwright fixtures take "{}" and call "use", which are not React hooks.
    files: ['e2e/**/*.ts'],
    rules: { 'no-empty-pattern': 'off', 'react-hooks/rules-of-hooks': 'off' },
  },
);
