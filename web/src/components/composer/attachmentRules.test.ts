import { describe, expect, it } from 'vitest';
import { contentTags, mediaMaxMb, pickFiles, progressPercent, uploadErrorText } from './attachmentRules';

const MB = 1024 * 1024;
const f = (type: string, size = 10) => ({ type, size });

describe('picking files', () => {
  it.each([
    ['a PDF with a PNG keeps only the PNG', [f('application/pdf'), f('image/png')], 50, 1, null],
    ['only unsupported files', [f('application/pdf'), f('text/plain')], 50, 0, 'Unsupported file type'],
    ['a 51 MB PNG against the default limit', [f('image/png', 51 * MB), f('image/gif')], mediaMaxMb({}), 0, 'File too large. Max upload size is 50 MB per file.'],
    ['exactly the limit passes', [f('video/mp4', 8 * MB)], 8, 1, null],
    ['a large file of a dropped type does not count', [f('application/zip', 900 * MB), f('image/webp')], 8, 1, null],
    ['nothing given', [], 50, 0, null],
  ])('%s', (_, files, max, count, error) => {
    const picked = pickFiles(files, max);
    expect(picked.accepted).toHaveLength(count);
    expect(picked.error).toBe(error);
  });

  it('takes the realm limit only when it is a positive number', () => {
    expect([mediaMaxMb(null), mediaMaxMb({ mediaMaxMb: 8 }), mediaMaxMb({ mediaMaxMb: 0 }), mediaMaxMb({ mediaMaxMb: '9' })]).toEqual([50, 8, 50, 50]);
  });
});

describe('upload replies', () => {
  it.each([
    [413, { error: 'Request body too large' }, 'File too large. Max upload size exceeded.'],
    [500, { error: 'Disk full' }, 'Disk full'],
    [500, { error: '  ' }, 'Upload failed'],
    [undefined, undefined, 'Upload failed'],
  ])('status %s gives its text', (status, body, text) => {
    expect(uploadErrorText(status, body)).toBe(text);
  });

  it('counts progress against the file size when no total is known, within 0-100', () => {
    expect([progressPercent(50, 200, 999), progressPercent(30, undefined, 60), progressPercent(900, 100, 100), progressPercent(0, 0, 0)]).toEqual([25, 50, 100, 0]);
  });
});

it('concatenates each attachment’s tags in the fixed order', () => {
  expect(contentTags([{ spoiler: true, gore: true }, {}, { lewd: true, blood: false }])).toEqual(['gore', 'spoiler', 'lewd']);
});
