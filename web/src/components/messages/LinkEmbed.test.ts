import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { chooseEmbed } from '../../embeds/classify';
import { EMBED_CONFIG, type EmbedConfig } from '../../embeds/config';
import { LinkEmbed, PreviewCard } from './LinkEmbed';

const CONFIG: EmbedConfig = { ...EMBED_CONFIG, publicWebOrigin: 'https://vantoria.app', videoSite: 'clips.test', oembedProxy: 'https://oembed.test/embed' };
const SHELL = { protocol: 'kevra:', origin: 'kevra://localhost', hostname: 'localhost' };

describe('link embeds', () => {
  it('draws the shell twitch card, and a PDF only in a frame without rights', () => {
    const twitch = renderToStaticMarkup(createElement(LinkEmbed, { choice: chooseEmbed('https://twitch.tv/some_streamer', CONFIG, SHELL)!, preview: null }));
    expect(twitch).toContain('Live Twitch embeds are blocked in the desktop app by Twitch CSP. Open in browser.');
    expect(twitch).toContain('Open Twitch stream');
    expect(twitch).toContain('twitch.tv/some_streamer');
    expect(twitch).not.toContain('<iframe');
    const pdf = renderToStaticMarkup(createElement(LinkEmbed, { choice: chooseEmbed('https://d.test/a.pdf', CONFIG, SHELL)!, preview: null }));
    expect(pdf).toMatch(/<iframe src="https:\/\/d\.test\/a\.pdf" title="PDF preview" sandbox=""/);
    const shorts = renderToStaticMarkup(createElement(LinkEmbed, { choice: chooseEmbed('https://youtube.com/shorts/abcdefgh', CONFIG, SHELL)!, preview: null }));
    expect(shorts).toContain('title="YouTube Shorts embed"');
    expect(shorts).toContain('width:220px');
  });
});

describe('preview cards', () => {
  const text = (preview: Parameters<typeof PreviewCard>[0]['preview']) =>
    renderToStaticMarkup(createElement(PreviewCard, { address: 'https://site.test/a', preview })).replace(/<[^>]+>/g, '|').replace(/\|+/g, '|');

  it.each([
    [{ type: 'kick', url: 'https://kick.com/v/1' }, '|kick.com - VOD|Streamer - Watch on Kick|'],
    [{ type: 'kick', url: 'https://kick.com/v/1', siteName: 'Kick', authorName: 'Zed', description: 'live' }, '|Kick|Zed - Watch on Kick|live|'],
    [{ type: 'link', url: 'https://site.test/a', title: 'T' }, '|Website|T|'],
    [{ type: 'link', url: 'https://site.test/a' }, '|'],
  ] as const)('%j reads %j', (preview, expected) => {
    expect(text(preview)).toBe(expected);
  });

  it('draws the first four of several images in a grid, and one image alone', () => {
    const images = ['/a.png', '/b.png', '/c.png', '/d.png', '/e.png'].map((p) => `https://img.test${p}`);
    const grid = renderToStaticMarkup(createElement(PreviewCard, { address: 'https://site.test/a', preview: { type: 'link', url: 'https://site.test/a', images } }));
    expect(grid.match(/<img /g)).toHaveLength(4);
    expect(grid).toContain('grid-cols-2');
    const one = renderToStaticMarkup(createElement(PreviewCard, { address: 'https://site.test/a', preview: { type: 'link', url: 'https://site.test/a', image: images[0] } }));
    expect(one.match(/<img /g)).toHaveLength(1);
    expect(one).toContain('max-height:42vh');
  });
});
