import { describe, expect, it } from 'vitest';
import { COPY_HINT, copyText, describeElement, inspect, placeTooltip, tooltipLines, type InspectedElement } from './describe';

function el(tag: string, opts: { id?: string; classes?: string[]; attrs?: Record<string, string>; text?: string } = {}): InspectedElement {
  const attrs = opts.attrs ?? {};
  return {
    tagName: tag.toUpperCase(),
    id: opts.id ?? '',
    classList: opts.classes ?? [],
    getAttribute: (name) => attrs[name] ?? null,
    textContent: opts.text ?? null,
  };
}

describe('describeElement', () => {
  it.each([
    [el('div'), 'div'],
    [el('button', { id: 'send' }), 'button#send'],
    [el('span', { classes: ['a'] }), 'span.a'],
    [el('li', { id: 'x', classes: ['one', 'two', 'three'] }), 'li#x.one.two'],
    [el('svg', { classes: ['', 'icon'] }), 'svg.icon'],
  ])('%# → %s', (element, expected) => {
    expect(describeElement(element)).toBe(expected);
  });
});

describe('inspection', () => {
  const resolved = el('section', { id: 'panel', attrs: { 'data-debug-name': 'UserPanel', 'data-debug-file': 'src/components/UserPanel.tsx', 'data-debug-line': '42' } });
  const longText = `  Hello   there\n${'x'.repeat(100)}`;
  const target = el('button', {
    classes: ['btn', 'primary', 'sm'],
    attrs: { 'aria-label': 'Mute', title: 'Mute microphone', role: 'switch' },
    text: longText,
  });

  it('names the resolved element and its source, and lists the details of the hovered one', () => {
    const i = inspect(target, resolved);
    const lines = tooltipLines(i);
    expect(lines[0]).toBe('UserPanel');
    expect(lines[1]).toBe('src/components/UserPanel.tsx:42');
    // six details exist; the tooltip shows five, then the hint
    expect(lines.slice(2)).toEqual([
      'Target: button.btn.primary',
      'Resolved: section#panel',
      'Aria: Mute',
      'Title: Mute microphone',
      'Role: switch',
      COPY_HINT,
    ]);
    const text = i.details.find(([label]) => label === 'Text: ')?.[1];
    expect(text).toBe(`Hello there ${'x'.repeat(100)}`.slice(0, 80));
    expect(text).toHaveLength(80);
  });

  it('copies every line, the hovered element as "Hovered: "', () => {
    expect(copyText(inspect(target, resolved)).split('\n')).toEqual([
      'Name: UserPanel',
      'Source: src/components/UserPanel.tsx:42',
      'Hovered: button.btn.primary',
      'Resolved: section#panel',
      'Aria: Mute',
      'Title: Mute microphone',
      'Role: switch',
      `Text: ${`Hello there ${'x'.repeat(100)}`.slice(0, 80)}`,
    ]);
  });

  it('leaves out empty details; a resolved element that is the target is not repeated', () => {
    const self = el('div', { attrs: { 'data-debug-file': 'src/App.tsx' }, text: '  ' });
    const i = inspect(self, self);
    expect(tooltipLines(i)).toEqual(['div', 'src/App.tsx', 'Target: div', COPY_HINT]);
    expect(copyText(i)).toBe('Name: div\nSource: src/App.tsx\nHovered: div');
    const named = el('nav', { attrs: { 'data-debug-name': 'Rail' } });
    expect(copyText(inspect(named, named))).toBe('Name: Rail\nSource: unknown\nHovered: nav');
  });
});

describe('placeTooltip', () => {
  const viewport = { width: 800, height: 600 };
  const size = { width: 200, height: 100 };
  it.each([
    ['below right of the pointer when it fits', { x: 100, y: 100 }, { x: 114, y: 114 }],
    ['left of the pointer near the right edge', { x: 700, y: 100 }, { x: 486, y: 114 }],
    ['above the pointer near the bottom', { x: 100, y: 560 }, { x: 114, y: 446 }],
    ['flipped both ways in the bottom right corner', { x: 790, y: 590 }, { x: 576, y: 476 }],
    ['kept inside at the top left when flipping would leave the window', { x: 5, y: 5 }, { x: 19, y: 19 }],
  ])('%s', (_, pointer, expected) => {
    expect(placeTooltip(pointer, size, viewport)).toEqual(expected);
  });

  it('stays inside a window barely larger than itself, and at the margin in one smaller', () => {
    const p = placeTooltip({ x: 110, y: 60 }, size, { width: 220, height: 120 });
    expect(p.x).toBeGreaterThanOrEqual(8);
    expect(p.x + size.width).toBeLessThanOrEqual(220);
    expect(p.y).toBeGreaterThanOrEqual(8);
    expect(p.y + size.height).toBeLessThanOrEqual(120);
    expect(placeTooltip({ x: 50, y: 50 }, size, { width: 100, height: 80 })).toEqual({ x: 8, y: 8 });
  });
});
