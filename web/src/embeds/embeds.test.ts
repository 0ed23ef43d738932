import { afterEach, describe, expect, it, vi } from 'vitest';
import { chooseEmbed, type EmbedChoice } from './classify';
import { EMBED_CONFIG, type EmbedConfig } from './config';
import { clearLinkPreviews, fetchLinkPreview, PREVIEW_RETRY_AFTER_MS, previewFromOembed, setPreviewSource, type PreviewSource } from './preview';

const CONFIG: EmbedConfig = { ...EMBED_CONFIG, publicWebOrigin: 'https://vantoria.app', videoSite: 'clips.test', oembedProxy: 'https://oembed.test/embed' };
const SHELL = { protocol: 'kevra:', origin: 'kevra://localhost', hostname: 'localhost' };
const BROWSER = { protocol: 'http:', origin: 'http://127.0.0.1:5173', hostname: '127.0.0.1' };

const kind = (address: string, location: object = SHELL) => {
  const c = chooseEmbed(address, CONFIG, location);
  if (!c) return null;
  if (c.kind === 'frame') return `${c.service} ${c.src}`;
  if (c.kind === 'twitchCard') return `twitchCard ${c.channel}`;
  if (c.kind === 'videoPost') return `videoPost ${c.name}`;
  return c.kind;
};

describe('embed choice', () => {
  const shellOrigin = encodeURIComponent('https://vantoria.app');
  it.each([
    ['https://vantoria.app/invite/abcd', 'invite'],
    ['https://img.test/a.PNG?size=2', 'image'],
    ['https://img.test/a.apng', 'image'],
    ['https://img.test/a.avif', 'none'],
    ['https://v.test/clip.ogg', 'video'],
    ['https://v.test/clip.webm#t=2', 'video'],
    ['https://a.test/song.mp3', 'audio'],
    ['https://a.test/voice.M4A', 'audio'],
    ['https://d.test/paper.pdf', 'pdf'],
    [
      'https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=5',
      `youtube https://www.youtube.com/embed/dQw4w9WgXcQ?rel=0&modestbranding=1&playsinline=1&origin=${shellOrigin}&widget_referrer=${shellOrigin}`,
    ],
    ['https://youtu.be/dQw4w9WgXcQ', expect.stringMatching(/^youtube https:\/\/www\.youtube\.com\/embed\/dQw4w9WgXcQ\?/)],
    ['https://youtu.be/', 'none'],
    ['https://youtube.com/shorts/abcdefgh', expect.stringMatching(/^youtubeShorts https:\/\/www\.youtube\.com\/embed\/abcdefgh\?rel=0/)],
    ['https://vimeo.com/123456/abc', 'vimeo https://player.vimeo.com/video/123456'],
    ['https://vimeo.com/channels/staff', 'none'],
    ['https://www.twitch.tv/some_streamer', 'twitchCard some_streamer'],
    ['https://www.twitch.tv/some_streamer/videos', 'none'],
    ['https://www.instagram.com/reel/Cx_1-a/', 'instagram https://www.instagram.com/reel/Cx_1-a/embed/captioned/'],
    ['https://clips.test/video/x8abc12/my-cat', 'videoPost my-cat'],
    ['https://clips.test/video/x8abc12', 'videoPost x8abc12'],
    [`https://cdn.clips.test/view?hash=${'a'.repeat(32)}&filename=c.mp4&path=p&expires=1234567`, 'video'],
    [`https://cdn.clips.test/view?hash=${'a'.repeat(31)}&filename=c.mp4&path=p&expires=1234567`, 'none'],
    ['https://news.test/story', 'none'],
    ['javascript:alert(1)', null],
    ['ftp://files.test/a.png', null],
  ])('%s in the shell: %s', (address, expected) => {
    expect(kind(address)).toEqual(expected);
  });

  it('plays a twitch channel and uses the page origin only where the page is served over http', () => {
    expect(kind('https://www.twitch.tv/some_streamer', BROWSER)).toBe('twitch https://player.twitch.tv/?channel=some_streamer&parent=127.0.0.1&muted=true');
    const yt = chooseEmbed('https://youtu.be/dQw4w9WgXcQ', CONFIG, BROWSER) as Extract<EmbedChoice, { kind: 'frame' }>;
    expect(new URL(yt.src).searchParams.get('origin')).toBe('http://127.0.0.1:5173');
    expect(yt.allow).toBe('accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture');
  });
});

describe('link previews', () => {
  afterEach(() => {
    clearLinkPreviews();
    setPreviewSource(null);
  });

  function source(overrides: Partial<PreviewSource> = {}) {
    let now = 1_000_000;
    const getOembed = vi.fn<PreviewSource['getOembed']>(async () => {
      throw new Error('down');
    });
    const getEmbed = vi.fn<PreviewSource['getEmbed']>(async () => null);
    const s = { oembedProxy: 'https://oembed.test/embed', getOembed, getEmbed, now: () => now, ...overrides };
    setPreviewSource(s);
    return { s, getOembed: s.getOembed as typeof getOembed, getEmbed: s.getEmbed as typeof getEmbed, advance: (ms: number) => (now += ms) };
  }

  it('takes the oEmbed answer, and shares one request among concurrent callers', async () => {
    const { getOembed, getEmbed } = source({
      getOembed: vi.fn(async () => ({ title: 'A song', provider_name: 'Tube', author_name: 'Ann', thumbnail_url: 'https://i.test/t.jpg' })),
    });
    const [a, b] = await Promise.all([fetchLinkPreview('https://m.test/1'), fetchLinkPreview('https://m.test/1')]);
    expect(a).toBe(b);
    expect(a).toEqual({ type: 'link', url: 'https://m.test/1', siteName: 'Tube', title: 'A song', description: 'By Ann', image: 'https://i.test/t.jpg', authorName: 'Ann', authorAvatar: undefined });
    await fetchLinkPreview('https://m.test/1');
    expect(getOembed).toHaveBeenCalledTimes(1);
    expect(getEmbed).not.toHaveBeenCalled();
  });

  it('asks the server when the proxy has nothing, and resolves its addresses against it', async () => {
    const { getEmbed } = source({
      getOembed: vi.fn(async () => ({ html: '<b>x</b>' })),
      getEmbed: vi.fn(async () => ({ base: 'http://127.0.0.1:4200', body: { embed: { type: 'media', url: '/uploads/v.mp4', mime: 'video/mp4', authorAvatar: 'data:image/png;base64,AA' } } })),
    });
    const preview = await fetchLinkPreview('https://m.test/2');
    expect(getEmbed).toHaveBeenCalledWith('https://m.test/2');
    expect(preview).toMatchObject({ type: 'media', url: 'http://127.0.0.1:4200/uploads/v.mp4', mime: 'video/mp4', authorAvatar: undefined });
  });

  it('does not ask the proxy about X or Instagram posts', async () => {
    const { getOembed, getEmbed } = source();
    await fetchLinkPreview('https://x.com/a/status/1');
    await fetchLinkPreview('https://www.instagram.com/p/abc/');
    expect(getOembed).not.toHaveBeenCalled();
    expect(getEmbed).toHaveBeenCalledTimes(2);
  });

  it('leaves a failed address alone for a while, then asks again', async () => {
    const { getOembed, getEmbed, advance } = source();
    expect(await fetchLinkPreview('https://dead.test/')).toBeNull();
    for (let i = 0; i < 5; i++) expect(await fetchLinkPreview('https://dead.test/')).toBeNull();
    expect(getOembed).toHaveBeenCalledTimes(1);
    expect(getEmbed).toHaveBeenCalledTimes(1);
    advance(PREVIEW_RETRY_AFTER_MS);
    getEmbed.mockResolvedValueOnce({ base: 'https://realm.test', body: { embed: { title: 'Back' } } });
    expect(await fetchLinkPreview('https://dead.test/')).toMatchObject({ title: 'Back', url: 'https://dead.test/' });
    expect(getEmbed).toHaveBeenCalledTimes(2);
  });

  it('asks again for an Instagram preview remembered without a picture', async () => {
    const { getEmbed } = source({
      getEmbed: vi.fn(async () => ({ base: 'https://realm.test', body: { embed: { type: 'link', title: 'Post' } } })),
    });
    await fetchLinkPreview('https://instagram.com/p/abc/');
    await fetchLinkPreview('https://instagram.com/p/abc/');
    expect(getEmbed).toHaveBeenCalledTimes(2);
  });

  it.each([
    [{}, null],
    [{ author_name: 'only an author' }, null],
    [{ provider_name: 'Twitch', thumbnail_url: 'https://t.test/a.png', title: 't' }, { image: undefined, authorAvatar: 'https://t.test/a.png' }],
    [{ title: 't', thumbnail_url: 'javascript:alert(1)' }, { image: undefined }],
  ])('reads the proxy answer %j', (body, expected) => {
    const address = 'provider_name' in body ? 'https://www.twitch.tv/chan' : 'https://m.test/x';
    const preview = previewFromOembed(address, body);
    if (expected === null) expect(preview).toBeNull();
    else expect(preview).toMatchObject(expected);
  });
});
