import { useCallback, useEffect, useRef, useState } from 'react';
import Cropper, { type Area, type Point } from 'react-easy-crop';
import { Button } from './Button';
import { FormError } from './FormError';
import { Modal } from './Modal';
import { croppedName, cropViewport, isAnimatedImage } from './imageCrop';

export interface ImageCropModalProps {
  isOpen: boolean;
  file: File | null;
  title: string;
  aspectRatio: number;
  outputWidth: number;
  outputHeight: number;
  shape?: 'rect' | 'circle';
  busy?: boolean;
  onCancel: () => void;
  onConfirm: (file: File) => void;
}

/** Draws the chosen part of the image at the output size; answers the PNG file. */
async function cropToFile(source: string, area: Area, width: number, height: number, name: string): Promise<File> {
  const image = new Image();
  image.src = source;
  try {
    await image.decode();
  } catch {
    throw new Error('Failed to load image for cropping');
  }
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Could not initialize canvas');
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, area.x, area.y, area.width, area.height, 0, 0, width, height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png', 0.95));
  if (!blob) throw new Error('Could not generate cropped image');
  return new File([blob], croppedName(name), { type: 'image/png' });
}

/**
 * Crops a chosen image to a fixed output size: zoom and pan within a viewport of the output's shape; the image always
 * covers it. Animated images are handed back as they are.
 */
export function ImageCropModal(props: ImageCropModalProps) {
  const { isOpen, file } = props;
  if (!isOpen || !file) return null;
  return <CropBody key={`${file.name}:${file.size}:${file.lastModified}`} {...props} file={file} />;
}

function CropBody({ file, title, aspectRatio, outputWidth, outputHeight, shape = 'rect', busy = false, onCancel, onConfirm }: ImageCropModalProps & { file: File }) {
  const [source, setSource] = useState<string | null>(null);
  const [crop, setCrop] = useState<Point>({ x: 0, y: 0 });
  const [zoom, setZoom] = useState(1);
  const [area, setArea] = useState<Area | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [applying, setApplying] = useState(false);
  const [passThrough, setPassThrough] = useState(false);
  const confirm = useRef(onConfirm);
  useEffect(() => {
    confirm.current = onConfirm;
  }, [onConfirm]);

  // an animated image goes back as it is; any other is read for the cropper
  useEffect(() => {
    let live = true;
    void isAnimatedImage(file).then((animated) => {
      if (!live) return;
      if (animated) {
        setPassThrough(true);
        confirm.current(file);
        return;
      }
      const reader = new FileReader();
      reader.onload = () => live && typeof reader.result === 'string' && setSource(reader.result);
      reader.onerror = () => live && setError('Failed to load image for cropping');
      reader.readAsDataURL(file);
    });
    return () => {
      live = false;
    };
  }, [file]);

  const onCropComplete = useCallback((_: Area, pixels: Area) => setArea(pixels), []);

  const apply = async () => {
    if (!source || !area) return;
    setApplying(true);
    setError(null);
    try {
      onConfirm(await cropToFile(source, area, outputWidth, outputHeight, file.name));
    } catch (err) {
      setError(err instanceof Error ? err.message : 'Could not generate cropped image');
    } finally {
      setApplying(false);
    }
  };

  const viewport = cropViewport(aspectRatio);
  const working = busy || applying;
  return (
    <Modal open={!passThrough} onClose={onCancel} title={title} className="max-w-lg">
      <div className="flex flex-col items-center gap-3" data-testid="image-crop">
        <div className="relative overflow-hidden rounded bg-black" style={{ width: viewport.width, height: viewport.height }}>
          {source && (
            <Cropper
              image={source}
              crop={crop}
              zoom={zoom}
              minZoom={1}
              maxZoom={4}
              aspect={aspectRatio}
              cropSize={viewport}
              cropShape={shape === 'circle' ? 'round' : 'rect'}
              objectFit="cover"
              showGrid={false}
              onCropChange={setCrop}
              onZoomChange={setZoom}
              onCropComplete={onCropComplete}
              mediaProps={{ onError: () => setError('Failed to load image for cropping') }}
            />
          )}
        </div>
        <label className="flex w-full items-center gap-2 text-sm">
          <span>Zoom</span>
          <input type="range" min={1} max={4} step={0.01} value={zoom} onChange={(e) => setZoom(Number(e.target.value))} className="flex-1" aria-label="Zoom" />
        </label>
        <FormError error={error} />
        <div className="flex w-full justify-end gap-2">
          <Button variant="secondary" onClick={onCancel} disabled={working}>
            Cancel
          </Button>
          <Button onClick={() => void apply()} disabled={working || !area}>
            {working ? 'Applying...' : 'Apply Crop'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
