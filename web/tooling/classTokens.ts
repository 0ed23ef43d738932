import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { __unstable__loadDesignSystem } from 'tailwindcss';

// Utility classes that name a theme token: colours, spacing and radii. A class
// whose token the theme does not define makes Tailwind emit nothing, and the
// element silently loses its background, padding or corners.
const COLOUR_ROOTS = [
  'bg', 'text', 'border', 'border-x', 'border-y', 'border-t', 'border-r', 'border-b', 'border-l', 'border-s', 'border-e',
  'ring', 'ring-offset', 'outline', 'divide', 'fill', 'stroke', 'from', 'via', 'to', 'caret', 'accent', 'decoration', 'shadow',
];
const SPACING_ROOTS = [
  'p', 'px', 'py', 'pt', 'pr', 'pb', 'pl', 'ps', 'pe', 'm', 'mx', 'my', 'mt', 'mr', 'mb', 'ml', 'ms', 'me',
  'gap', 'gap-x', 'gap-y', 'space-x', 'space-y', 'inset', 'inset-x', 'inset-y', 'top', 'right', 'bottom', 'left',
];
const RADIUS_ROOTS = ['rounded', 'rounded-t', 'rounded-r', 'rounded-b', 'rounded-l', 'rounded-tl', 'rounded-tr', 'rounded-br', 'rounded-bl', 'rounded-s', 'rounded-e'];
const ROOTS = [...COLOUR_ROOTS, ...SPACING_ROOTS, ...RADIUS_ROOTS].sort((a, b) => b.length - a.length);

/** The utility part of a class: variants ("hover:", "md:") and the important mark dropped. */
function utilityOf(cls: string): string {
  let depth = 0;
  let start = 0;
  for (let i = 0; i < cls.length; i++) {
    const c = cls[i];
    if (c === '[' || c === '(') depth++;
    else if (c === ']' || c === ')') depth--;
    else if (c === ':' && depth === 0) start = i + 1;
  }
  return cls.slice(start).replace(/^!|!$/g, '').replace(/^-/, '');
}

/** Whether a word, as written in a class list, is a colour, spacing or radius utility. */
export function namesThemeToken(cls: string): boolean {
  if (!/^[!a-z-]/.test(cls) || /[{}$"'`<>=;,]/.test(cls)) return false;
  const utility = utilityOf(cls);
  return ROOTS.some((root) => utility.startsWith(`${root}-`) && utility.length > root.length + 1);
}

/** One string of a source file: its words, its line, and whether it sits where class lists go. */
export interface SourceString {
  words: string[];
  line: number;
  /** inside a `className` attribute, or a variable or property whose name says "class" */
  classPlace: boolean;
}

const CLASS_NAME = /class/i;
const COMPARISONS = new Set([
  ts.SyntaxKind.EqualsEqualsEqualsToken,
  ts.SyntaxKind.ExclamationEqualsEqualsToken,
  ts.SyntaxKind.EqualsEqualsToken,
  ts.SyntaxKind.ExclamationEqualsToken,
]);

/** Every string of a source file split into words; a word glued to a `${...}` is only part of a class and left out. */
export function stringsOf(fileName: string, text: string): SourceString[] {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true, fileName.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: SourceString[] = [];
  const take = (raw: string, pos: number, openStart: boolean, openEnd: boolean, classPlace: boolean) => {
    const parts = raw.split(/\s+/);
    const words = parts.filter((word, i) => word && !(i === 0 && openStart) && !(i === parts.length - 1 && openEnd));
    if (words.length > 0) found.push({ words, line: source.getLineAndCharacterOfPosition(pos).line + 1, classPlace });
  };
  const named = (node: ts.Node): string | undefined => {
    if (ts.isJsxAttribute(node)) return node.name.getText(source);
    if ((ts.isVariableDeclaration(node) || ts.isPropertyAssignment(node)) && !ts.isComputedPropertyName(node.name)) return node.name.getText(source);
    return undefined;
  };
  const visit = (node: ts.Node, classPlace: boolean) => {
    const name = named(node);
    const here = name === undefined ? classPlace : CLASS_NAME.test(name);
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
      // import paths, object keys and values compared against are no class lists
      const parent = node.parent;
      const isKey = ts.isPropertyAssignment(parent) && parent.name === node;
      const compared = (ts.isBinaryExpression(parent) && COMPARISONS.has(parent.operatorToken.kind)) || ts.isCaseClause(parent);
      if (!ts.isImportDeclaration(parent) && !ts.isExportDeclaration(parent) && !isKey && !compared) take(node.text, node.getStart(), false, false, here);
    } else if (ts.isTemplateHead(node)) {
      take(node.text, node.getStart(), false, true, here);
    } else if (ts.isTemplateMiddle(node)) {
      take(node.text, node.getStart(), true, true, here);
    } else if (ts.isTemplateTail(node)) {
      take(node.text, node.getStart(), true, false, here);
    }
    ts.forEachChild(node, (child) => visit(child, here));
  };
  visit(source, false);
  return found;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

/** Loads the client's stylesheet (with its imports) as Tailwind reads it. */
export async function loadClientDesignSystem(webDir: string) {
  const entry = join(webDir, 'src', 'index.css');
  return __unstable__loadDesignSystem(readFileSync(entry, 'utf8'), {
    base: dirname(entry),
    loadStylesheet: async (id: string, base: string) => {
      const path = id === 'tailwindcss' ? join(webDir, 'node_modules', 'tailwindcss', 'index.css') : resolve(base, id);
      return { path, base: dirname(path), content: readFileSync(path, 'utf8') };
    },
  });
}

export interface UnknownClass {
  file: string;
  line: number;
  cls: string;
}

/**
 * Every colour, spacing or radius class in the client's sources that Tailwind
 * turns into no rule. A string counts as a class list where class lists go
 * (`className`, a name with "class") or when one of its words is a class.
 */
export async function unknownThemeClasses(webDir: string): Promise<UnknownClass[]> {
  const design = await loadClientDesignSystem(webDir);
  const strings = sourceFiles(join(webDir, 'src')).flatMap((path) => stringsOf(path, readFileSync(path, 'utf8')).map((s) => ({ ...s, file: relative(webDir, path) })));
  const distinct = [...new Set(strings.flatMap((s) => s.words))];
  const css = design.candidatesToCss(distinct);
  const known = new Set(distinct.filter((_, i) => css[i]));
  return strings
    .filter((s) => s.classPlace || s.words.some((w) => known.has(w)))
    .flatMap((s) => s.words.filter((w) => namesThemeToken(w) && !known.has(w)).map((cls) => ({ file: s.file, line: s.line, cls })));
}
