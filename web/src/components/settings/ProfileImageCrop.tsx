import { lazy, Suspense } from 'react';

// The crop dialog of the profile pictures (main and server profile): the
// avatar square and round, the banner 8:3, at the sizes they are uploaded.

const ImageCropModal = lazy(() => import('../ui/lazy').then((m) => ({ default: m.ImageCropModal })));

export type ProfileImageKind = 'avatar' | 'banner';

const SHAPES: Record<ProfileImageKind, { aspect: number; width: number; height: number; shape: 'circle' | 'rect' }> = {
  avatar: { aspect: 1, width: 512, height: 512, shape: 'circle' },
  banner: { aspect: 8 / 3, width: 1600, height: 600, shape: 'rect' },
};

export function ProfileImageCrop({ kind, file, title, busy, onCancel, onConfirm }: { kind: ProfileImageKind; file: File; title: string; busy: boolean; onCancel: () => void; onConfirm: (file: File) => void }) {
  const s = SHAPES[kind];
  return (
    <Suspense fallback={null}>
      <ImageCropModal isOpen file={file} title={title} aspectRatio={s.aspect} outputWidth={s.width} outputHeight={s.height} shape={s.shape} busy={busy} onCancel={onCancel} onConfirm={onConfirm} />
    </Suspense>
  );
}
