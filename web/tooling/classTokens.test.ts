import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { loadClientDesignSystem, namesThemeToken, stringsOf, unknownThemeClasses } from './classTokens';

const WEB_DIR = fileURLToPath(new URL('..', import.meta.url));

describe('theme tokens named by classes', () => {
  it('every colour, spacing and radius class of the client names a token the theme defines', async () => {
    const unknown = await unknownThemeClasses(WEB_DIR);
    expect(unknown.map((u) => `${u.file}:${u.line} ${u.cls}`)).toEqual([]);
  }, 60_000);

  it('the theme defines the twelve colours and the three fixed ones, and nothing made up', async () => {
    const design = await loadClientDesignSystem(WEB_DIR);
    // [class, emits a rule]
    const cases: [string, boolean][] = [
      ['bg-bg-deepest', true],
      ['hover:bg-bg-hover', true],
      ['bg-bg-elevated/80', true],
      ['text-text-muted', true],
      ['border-accent-hover', true],
      ['ring-danger', true],
      ['text-success', true],
      ['bg-warning', true],
      ['bg-bg-secondary', false],
      ['bg-bg-tertiary', false],
      ['hover:bg-bg-active', false],
      ['bg-bg-primary/80', false],
      ['border-bg-tertiary', false],
      ['text-text-faint', false],
      ['p-3', true],
      ['px-huge', false],
      ['rounded-lg', true],
      ['rounded-pill', false],
    ];
    const css = design.candidatesToCss(cases.map(([cls]) => cls));
    expect(cases.map(([cls], i) => [cls, Boolean(css[i])])).toEqual(cases);
  });

  it('reads class lists where they are written, and leaves other strings alone', () => {
    const source = `
      import x from 'bg-module';
      const keys = ['bg-deepest', 'text-muted'];
      const colours = { 'bg-chat': '#000' };
      const buttonClass = 'bg-bg-tertiary';
      export const A = ({ on, ring }) => (
        <div data-testid="text-channel-view" className={\`flex \${on ? 'bg-accent' : 'bg-bg-secondary'} p-\${n} \${ring === 'ring-spin' ? 'x' : ''}\`} />
      );`;
    const strings = stringsOf('a.tsx', source);
    const inClassPlaces = strings.filter((s) => s.classPlace).flatMap((s) => s.words);
    expect(inClassPlaces).toEqual(['bg-bg-tertiary', 'flex', 'bg-accent', 'bg-bg-secondary', 'x']);
    // object keys and compared values are no class lists; import paths are not read
    expect(strings.flatMap((s) => s.words)).not.toContain('bg-chat');
    expect(strings.flatMap((s) => s.words)).not.toContain('ring-spin');
    expect(strings.flatMap((s) => s.words)).not.toContain('bg-module');
  });

  it.each([
    ['bg-bg-secondary', true],
    ['md:hover:text-text-muted', true],
    ['!p-2', true],
    ['-mt-1', true],
    ['rounded-[3px]', true],
    ['flex', false],
    ['rounded', false],
    ['to', false],
    ['w-full', false],
    ['data-[x]:flex', false],
  ])('%s is a colour, spacing or radius class: %s', (cls, expected) => {
    expect(namesThemeToken(cls)).toBe(expected);
  });
});
