import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { buttonClassName } from './Button';
import { Input, inputIdFromLabel } from './Input';
import { Spinner } from './Spinner';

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

  it('dims every button variant to half opacity when disabled', () => {
    for (const variant of ['primary', 'secondary', 'danger', 'ghost'] as const) {
      expect(buttonClassName(variant, 'sm')).toContain('disabled:opacity-50');
    }
  });

  it('draws the spinner in three sizes', () => {
    const sizes = (['sm', 'md', 'lg'] as const).map((size) => renderToStaticMarkup(createElement(Spinner, { size })));
    expect(new Set(sizes).size).toBe(3);
    expect(sizes[0]).toContain('role="status"');
  });
});
