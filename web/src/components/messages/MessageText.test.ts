import { renderToStaticMarkup } from 'react-dom/server';
import { createElement, isValidElement, type MouseEvent, type ReactElement } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { ExternalAnchor } from './ExternalAnchor';
import { clearLinkPreviews, setPreviewSource } from '../../embeds/preview';
import { loadEmojiShortcodes } from '../../markup/emojiShortcodes';
import { setExpressionResolver } from '../../markup/expressions';
import { MessageText, type MessageTextProps } from './MessageText';
import { clearParseCache, parseMessage } from '../../markup/parse';

// Markup in, markup out: what a message renders to, as static HTML.

const render = (text: string, props: Partial<MessageTextProps> = {}): string => {
  const html = renderToStaticMarkup(createElement(MessageText, { text, allowLinks: true, allowEmbeds: false, ...props }));
  // the wrapper is the same for every message
  return html.replace(/^<div class="[^"]*" data-testid="message-text">/, '').replace(/<\/div>$/, '');
};

/** Only the element structure and text: class and style attributes dropped. */
const shape = (html: string): string => html.replace(/ (class|style)="[^"]*"/g, '');

beforeAll(async () => {
  await loadEmojiShortcodes();
});

afterEach(() => {
  clearParseCache();
  clearLinkPreviews();
  setPreviewSource(null);
});

const LINK = (href: string, label = href) => `<a href="${href}" target="_blank" rel="noopener noreferrer">${label}</a>`;
const HIDDEN_SPOILER = (inner: string) => `<span role="button" tabindex="0" aria-label="Spoiler" data-spoiler="hidden">${inner}</span>`;

describe('markup', () => {
  it.each([
    ['plain text', 'plain text'],
    ['**a*b**', '<strong>a*b</strong>'],
    ['*word', '*word'],
    ['``', '``'],
    ['`**not bold**`', '<code>**not bold**</code>'],
    ['***both***', '<strong><em>both</em></strong>'],
    ['__under__ ~~gone~~ *it*', '<u>under</u> <s>gone</s> <em>it</em>'],
    // the first later delimiter closes, whatever is inside
    ['**bold *and italic***', '<strong>bold *and italic</strong>*'],
    ['||secret||', HIDDEN_SPOILER('secret')],
    ['||**x**||', HIDDEN_SPOILER('<strong>x</strong>')],
    ['# Title', '<h1>Title</h1>'],
    ['### Small', '<h3>Small</h3>'],
    ['#### not a heading', '#### not a heading'],
    ['#no space', '#no space'],
    ['> quoted', '<blockquote>quoted</blockquote>'],
    ['>', '<blockquote></blockquote>'],
    ['a\nb', 'a<br/>b'],
    ['a\n\nb', 'a<br/><br/>b'],
    ['>>> q\n# not a heading\nlast', '<blockquote>q<br/># not a heading<br/>last</blockquote>'],
    ['before\n```\nx = **1**\n```\nafter', 'before<div><pre><code>x = **1**</code></pre><button type="button">Copy</button></div>after'],
    ['>>> q\n```code```\n# h', '<blockquote>q</blockquote><div><pre><code>code</code></pre><button type="button">Copy</button></div><h1>h</h1>'],
    ['see https://example.com/a?b=1 now', `see ${LINK('https://example.com/a?b=1')} now`],
    ['[docs](https://example.com/docs)', LINK('https://example.com/docs', 'docs')],
    ['<https://example.com/x>', `&lt;${LINK('https://example.com/x')}&gt;`],
    [':SKULL: :skull:', '<span title=":skull:">💀</span> <span title=":skull:">💀</span>'],
    [':sk ull:', ':sk ull:'],
    [':no_such_emoji_here:', ':no_such_emoji_here:'],
  ])('%j', (input, expected) => {
    expect(shape(render(input))).toBe(expected);
  });

  it('leaves links as text when links are not allowed', () => {
    expect(shape(render('go https://example.com', { allowLinks: false }))).toBe('go https://example.com');
  });

  it('places attachments where the text says and drops placements of missing ones', () => {
    const attachments = [
      { url: '/uploads/one.png', mime: 'image/png', name: 'one.png' },
      { url: '/uploads/two.png', mime: 'image/png', name: 'two.png' },
    ];
    const html = shape(render('a <?IMG1> b <?img3> c', { attachments, realmBase: 'http://127.0.0.1:4200' }));
    expect(html).toBe('a <button type="button"><img src="http://127.0.0.1:4200/uploads/one.png" alt="one.png" loading="lazy"/></button> b  c');
    expect(shape(render('x <?img1>'))).toBe('x ');
    const parsed = parseMessage('a <?img2> `<?img1>`', { allowLinks: true, attachmentCount: 2 });
    expect(parsed.kind === 'markup' && parsed.placed).toEqual([1]);
  });

  it('shows an invite link alone as its card, and as a link button when embeds are off', () => {
    const alone = render('https://vantoria.app/invite/abcd', { allowEmbeds: true });
    expect(alone).toContain('Vantoria Invite');
    expect(alone).toContain('Join server invite');
    expect(alone).toContain('Open invite');
    expect(shape(alone)).toMatch(/^<div data-testid="invite-embed">/);
    const off = shape(render('https://vantoria.app/invite/abcd', { allowEmbeds: false }));
    expect(off).toBe('<button type="button">https://vantoria.app/invite/abcd</button>');
  });

  it('shows a lone image address as the image, and keeps the text of an address with more around it', () => {
    const alone = shape(render('https://img.test/a.png', { allowEmbeds: true }));
    expect(alone).toBe(`${LINK('https://img.test/a.png', '<img src="https://img.test/a.png" alt="Embed preview" loading="lazy"/>')}`);
    const more = shape(render('look https://img.test/a.png', { allowEmbeds: true }));
    expect(more).toContain(`look ${LINK('https://img.test/a.png')}`);
    expect(more).toContain('alt="Embed preview"');
  });

  it('renders a forwarded-link body as its header and image, and nothing else of the grammar', () => {
    const text = JSON.stringify({ __vantoria_fwd__: { s: 'Guild', t: 1_700_000_000, u: 'https://cdn.test/p.webp?x=1' } });
    const html = renderToStaticMarkup(createElement(MessageText, { text, allowLinks: true }));
    expect(html).toContain('↗ Forwarded from Guild • ');
    expect(html).toContain('<img src="https://cdn.test/p.webp?x=1"');
    const link = renderToStaticMarkup(createElement(MessageText, { text: JSON.stringify({ __vantoria_fwd__: { t: 5, u: 'https://x.test/page' } }) }));
    expect(link).toContain('↗ Forwarded from Unknown');
    expect(shape(link)).toContain(LINK('https://x.test/page'));
  });

  it('sizes expressions by what else the text holds', () => {
    const tokens = '[[emote:wave|https://realm.test/ugc/expressions/wave.png]]';
    expect(render(tokens)).toContain('height:128px');
    expect(render(`hi ${tokens}`)).toContain('height:48px');
    expect(render(`${tokens} https://example.com`)).toContain('height:128px');
    expect(render(tokens, { emoteSize: 18 })).toContain('height:18px');
    expect(shape(render('[[sticker:cat|/uploads/expressions/cat.webp]]', { realmBase: 'http://127.0.0.1:4200' }))).toBe(
      '<img src="http://127.0.0.1:4200/uploads/expressions/cat.webp" alt=":cat:" title=":cat:" loading="lazy"/>',
    );
    // outside the expression paths the token stays text
    expect(shape(render('[[emote:x|https://realm.test/avatars/x.png]]', { allowLinks: false }))).toBe('[[emote:x|https://realm.test/avatars/x.png]]');
  });
});

describe('links out of the client', () => {
  afterEach(() => {
    delete (globalThis as { electron?: unknown }).electron;
  });

  const click = (el: ReactElement) => {
    const event = { defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
    (el.props as { onClick: (e: MouseEvent) => void }).onClick(event as unknown as MouseEvent);
    return event.defaultPrevented;
  };

  it('open through the system opener in the desktop program, and as a new tab in a browser', () => {
    const link = ExternalAnchor({ href: 'https://example.com/a', children: 'a' });
    expect(isValidElement(link) && link.type).toBe('a');
    expect(click(link)).toBe(false);
    const openExternal = vi.fn();
    (globalThis as { electron?: unknown }).electron = { openExternal };
    expect(click(ExternalAnchor({ href: 'https://example.com/a', children: 'a' }))).toBe(true);
    expect(openExternal).toHaveBeenCalledWith('https://example.com/a');
  });

  it('are plain text for any other scheme', () => {
    expect(renderToStaticMarkup(createElement(ExternalAnchor, { href: 'javascript:alert(1)' }, 'x'))).toBe('<span>x</span>');
  });
});

describe('expressions from manifests', () => {
  let unplug = () => {};
  afterEach(() => unplug());

  it('draws what the manifests resolve, through the safe-URL helper, and falls back to emoji and text', () => {
    unplug = setExpressionResolver({
      resolve: (token) =>
        token.name === 'pepe'
          ? { kind: 'emote', src: '/uploads/expressions/pepe.png', name: 'pepe' }
          : token.name === 'evil'
            ? { kind: 'sticker', src: 'javascript:alert(1)', name: 'evil' }
            : null,
      subscribe: () => () => {},
    });
    const html = shape(render('hi :pepe: :evil: :skull: :sticker:skull:', { realmBase: 'http://127.0.0.1:4200' }));
    expect(html).toBe(
      'hi <img src="http://127.0.0.1:4200/uploads/expressions/pepe.png" alt=":pepe:" title=":pepe:" loading="lazy"/> :evil: <span title=":skull:">💀</span> :sticker:skull:',
    );
  });
});

describe('hostile input', () => {
  // Real tags only ("<" in text is escaped): an element that runs code, an
  // event attribute, or an address that is not http(s).
  const dangers = (html: string): string[] =>
    [...html.matchAll(/<([a-zA-Z][a-zA-Z0-9]*)([^>]*)>/g)].flatMap(([tag, name, attrs]) => {
      const found: string[] = [];
      if (/^(script|object|embed|form|svg|math|iframe|base|meta|link|style)$/i.test(name)) found.push(tag);
      if (/\son[a-z]+=/i.test(attrs)) found.push(tag);
      for (const [, attr, value] of attrs.matchAll(/\s(href|src|action|formaction|srcset|poster|data)="([^"]*)"/gi)) {
        if (!/^https?:\/\//i.test(value)) found.push(`${attr}=${value}`);
      }
      return found;
    });

  it.each([
    ['raw HTML', '<img src=x onerror=window.__x=1><script>alert(1)</script>'],
    ['a javascript: link in text', 'click javascript:alert(1) now'],
    ['a javascript: markdown link', '[click](javascript:alert(1))'],
    ['a javascript: link hidden in an http label', '[https://ok.test](javascript:alert(1))'],
    ['a forwarded body with a javascript: address', '{"__vantoria_fwd__":{"s":"Evil","t":1,"u":"javascript:alert(1)"}}'],
    ['a forwarded body with a data: address', '{"__vantoria_fwd__":{"s":"Evil","t":1,"u":"data:text/html,<script>alert(1)</script>"}}'],
    ['an onerror attribute in an image token', '[[emote:x|https://realm.test/ugc/expressions/x.png" onerror="alert(1)]]'],
    ['a javascript: image token', '[[sticker:x|javascript:alert(1)//ugc/expressions/x.png]]'],
    ['a tab inside a scheme', 'java\tscript:alert(1)'],
    ['a placement marker typed by hand', '\uE0000\uE001 <?img1>'],
  ])('%s', (_label, text) => {
    for (const allowEmbeds of [false, true]) {
      const html = renderToStaticMarkup(
        createElement(MessageText, { text, allowLinks: true, allowEmbeds, attachments: [{ url: 'javascript:alert(2)' }] }),
      );
      expect(dangers(html)).toEqual([]);
    }
  });

  it('has a check that sees live scripts, event attributes and other schemes', () => {
    expect(dangers('<a href="javascript:alert(1)">x</a><img src="x" onerror="y"/><script></script>')).toHaveLength(4);
    expect(dangers('<a href="https://ok.test/">&lt;script&gt; onerror=1</a>')).toEqual([]);
  });

  it('shows a forwarded body with a non-http address as the text it is', () => {
    const text = '{"__vantoria_fwd__":{"s":"Evil","t":1,"u":"javascript:alert(1)"}}';
    const html = renderToStaticMarkup(createElement(MessageText, { text, allowLinks: true }));
    expect(html).not.toContain('Forwarded from');
    expect(html).not.toContain('<a ');
    expect(html).toContain('{&quot;__vantoria_fwd__&quot;');
  });

  it('never links a realm preview whose address is javascript:', async () => {
    setPreviewSource({
      oembedProxy: '',
      getEmbed: async () => ({
        base: 'http://127.0.0.1:4200',
        body: { embed: { type: 'link', url: 'javascript:alert(1)', title: 'Evil', image: 'javascript:alert(2)', images: ['javascript:x', '/uploads/ok.png'] } },
      }),
    });
    const { fetchLinkPreview } = await import('../../embeds/preview');
    await fetchLinkPreview('https://news.test/story');
    const html = renderToStaticMarkup(createElement(MessageText, { text: 'https://news.test/story', allowLinks: true, allowEmbeds: true }));
    expect(html).toContain('Evil');
    expect(html).not.toMatch(/javascript:/i);
    expect(html).toContain('href="https://news.test/story"');
    expect(html).toContain('src="http://127.0.0.1:4200/uploads/ok.png"');
  });
});
