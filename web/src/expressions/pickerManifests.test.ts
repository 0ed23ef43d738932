import { AxiosError, AxiosHeaders } from 'axios';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const get = vi.fn();
vi.mock('../api/realm', () => ({ createApi: (url: string, token: string | null) => ({ get: (path: string) => get(url, token, path) }) }));
vi.mock('../api/central', () => ({ createAuthenticatedApi: () => ({ get: (path: string) => get('central', null, path) }) }));

const { usePickerManifests, MANIFEST_LOAD_FAILED } = await import('./pickerManifests');

const failure = (status: number, data: unknown) =>
  new AxiosError('failed', String(status), undefined, undefined, { status, statusText: '', headers: {}, config: { headers: new AxiosHeaders() }, data });

describe('picker manifests', () => {
  beforeEach(() => {
    get.mockReset();
    usePickerManifests.setState({ realms: {}, personal: null });
  });

  it('loads a realm with its token and keeps the manifest; a reload starts over as loading', async () => {
    get.mockResolvedValueOnce({ data: { emotes: [{ name: 'wave', file_url: '/w.png' }], stickers: 'no' } });
    await usePickerManifests.getState().loadRealm('http://a.test', 'tok');
    expect(get).toHaveBeenCalledWith('http://a.test', 'tok', '/api/expressions/manifest');
    const state = usePickerManifests.getState().realms['http://a.test'];
    expect(state).toEqual({ status: 'data', manifest: { emotes: [{ name: 'wave', file_url: '/w.png' }], 'anim-emotes': [], stickers: [], 'anim-stickers': [] } });

    get.mockReturnValueOnce(new Promise(() => {}));
    void usePickerManifests.getState().loadRealm('http://a.test', 'tok');
    expect(usePickerManifests.getState().realms['http://a.test']).toEqual({ status: 'loading' });
  });

  it.each([
    ['the reply error', failure(403, { error: 'Not a member' }), 'Not a member'],
    ['a reply without error', failure(500, 'oops'), MANIFEST_LOAD_FAILED],
    ['a network failure', new Error('offline'), MANIFEST_LOAD_FAILED],
  ])('a failure shows %s', async (_, err, text) => {
    get.mockRejectedValueOnce(err);
    await usePickerManifests.getState().loadRealm('http://b.test', null);
    expect(usePickerManifests.getState().realms['http://b.test']).toEqual({ status: 'error', error: text });
  });

  it('an older load that ends last does not replace the newer one', async () => {
    let finishOld: (v: unknown) => void = () => {};
    get.mockReturnValueOnce(new Promise((resolve) => (finishOld = resolve))).mockResolvedValueOnce({ data: { emotes: [{ name: 'new' }] } });
    const old = usePickerManifests.getState().loadRealm('http://c.test', null);
    await usePickerManifests.getState().loadRealm('http://c.test', null);
    finishOld({ data: { emotes: [{ name: 'old' }] } });
    await old;
    const state = usePickerManifests.getState().realms['http://c.test'];
    expect(state.status === 'data' && state.manifest.emotes.map((e) => e.name)).toEqual(['new']);
  });

  it('the personal set counts a failure as empty', async () => {
    get.mockRejectedValueOnce(new Error('down'));
    await usePickerManifests.getState().loadPersonal();
    expect(usePickerManifests.getState().personal).toEqual({ emotes: [], 'anim-emotes': [], stickers: [], 'anim-stickers': [] });
    get.mockResolvedValueOnce({ data: { stickers: [{ name: 'me' }] } });
    await usePickerManifests.getState().loadPersonal();
    expect(get).toHaveBeenLastCalledWith('central', null, '/api/profile/personal-expressions/manifest');
    expect(usePickerManifests.getState().personal?.stickers).toEqual([{ name: 'me' }]);
  });
});
