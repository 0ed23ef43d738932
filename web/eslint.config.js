import js from '@eslint/js';
import boundaries from 'eslint-plugin-boundaries';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// Folder rules of the client. Type-only imports are allowed across them: they
// carry the shape of data, not a dependency at run time.
const layers = [
  { type: 'lib', pattern: 'src/lib' },
  { type: 'api', pattern: 'src/api' },
  { type: 'markup', pattern: 'src/markup' },
  { type: 'embeds', pattern: 'src/embeds' },
  { type: 'realtime', pattern: 'src/realtime' },
  { type: 'stores', pattern: 'src/stores' },
  { type: 'app', pattern: 'src/app' },
  { type: 'component', pattern: 'src/components/*', capture: ['area'] },
  { type: 'feature', pattern: 'src/*', capture: ['feature'] },
];

const valueImport = { kind: 'value' };

const folderRules = {
  default: 'allow',
  policies: [
    {
      from: { element: { types: ['lib', 'api', 'markup', 'embeds'] } },
      disallow: { to: { element: { types: ['stores', 'component', 'app'] } }, dependency: valueImport },
      message: '{{ from.element.type }} imports no store, component or app code: pass the value in, or move the code that reads it',
    },
    {
      from: { element: { type: 'realtime' } },
      disallow: { to: { element: { types: ['stores', 'component', 'app'] } }, dependency: valueImport },
      message: 'realtime is the socket layer below the stores: it imports no store, component or app code',
    },
    {
      from: { element: { type: 'component' } },
      disallow: {
        to: {
          element: {
            type: 'component',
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
    plugins: { boundaries },
    settings: {
      'boundaries/elements': layers,
      'boundaries/include': ['src/**/*'],
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
    },
    rules: { 'boundaries/dependencies': [2, folderRules] },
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
