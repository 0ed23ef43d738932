// Parts of the shared UI that load on demand.
export { ImageCropModal, type ImageCropModalProps } from './ImageCropModal';
