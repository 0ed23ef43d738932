import { useUIStore } from '../../layout/store';

/** Opens the profile viewer for a user (the realm's id, or the central id in central context). */
export function openProfile(userId: string | number, options: { centralId?: string | null } = {}): void {
  const id = String(userId);
  if (!id) return;
  useUIStore.getState().openModal('profileView', { userId: id, ...(options.centralId ? { centralId: options.centralId } : {}) });
}
