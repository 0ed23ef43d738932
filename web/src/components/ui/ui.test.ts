import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { Input, inputIdFromLabel } from './Input';

describe('shared interface pieces', () => {
  it.each([
    ['Email', 'email'],
    ['Display Name', 'display-name'],
    ['Server  URL', 'server-url'],
  ])('input label %j gives id %j', (label, id) => {
    expect(inputIdFromLabel(label)).toBe(id);
  });

  it('links the label to the input and shows the error line below it', () => {
    const html = renderToStaticMarkup(createElement(Input, { label: 'Display Name', error: 'Too short' }));
    expect(html).toMatch(/<label for="display-name"[^>]*>Display Name<\/label><input id="display-name"/);
    expect(html).toContain('aria-invalid="true"');
    expect(html.indexOf('Too short')).toBeGreaterThan(html.indexOf('<input'));
    expect(renderToStaticMarkup(createElement(Input, { placeholder: 'x' }))).not.toContain('<label');
  });

  // The buttons' disabled look and the spinner's sizes are checked in the browser (e2e/ui-pieces.e2e.ts).
});
