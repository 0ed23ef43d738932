import { Suspense, useState } from 'react';
import { ChunkErrorBoundary } from './ChunkErrorBoundary';
import { KeybindsDialog } from '../keybinds';
import { useUIStore } from '../../layout/store';
import { createLazyDialogTable, isLazyDialogId, LAZY_DIALOG_IDS, type LazyDialogId } from './lazy/table';
import { ProfileDrawer, ServerInfoDrawer } from './Drawers';
import { MessageActionsDrawer, PrivacySummaryDialog } from './TouchDialogs';
import { ExternalLinkDialog, InviteEmbedDialog } from './LinkDialogs';
import { MediaViewer } from './MediaViewer';
import { ConfirmLogoutDialog, DeleteBatchDialog, DeleteMessageDialog, PinsDialog } from './MessageDialogs';
import { ScreenShareVp8FallbackDialog, VoiceNoMicrophoneDialog, VoicePermissionDeniedDialog } from './VoicePrompts';
import { TheaterPlayerFrame } from '../theater';
import { StreamPopout, VoiceFloatingBar } from '../voice';

export interface ModalHostProps {
  mobile: boolean;
}

/**
 * Every dialog of the client: the lazy ones once opened (each its own chunk,
 * kept mounted afterwards), then the always-mounted dialogs. A chunk that
 * fails to load may be ignored: that closes the dialogs and forgets the
 * loaded set, so the next opening loads again.
 */
export function ModalHost({ mobile }: ModalHostProps) {
  const activeModal = useUIStore((s) => s.activeModal);
  const [table, setTable] = useState(createLazyDialogTable);
  const [mounted, setMounted] = useState<ReadonlySet<LazyDialogId>>(() => new Set());

  // A lazy dialog, once opened, stays mounted and shows or hides itself.
  const wanted: LazyDialogId[] = [];
  if (isLazyDialogId(activeModal)) wanted.push(activeModal);
  if (wanted.some((id) => !mounted.has(id))) setMounted(new Set([...mounted, ...wanted]));

  const onIgnore = () => {
    const ui = useUIStore.getState();
    ui.closeModal();
    ui.setCreateInviteModalOpen(false);
    setMounted(new Set());
    setTable(createLazyDialogTable());
  };

  const lazyDialog = (id: LazyDialogId) => {
    if (!mounted.has(id)) return null;
    const Dialog = table[id];
    return (
      <Suspense key={id} fallback={null}>
        <Dialog />
      </Suspense>
    );
  };

  return (
    <ChunkErrorBoundary contextLabel="a popout or modal" ignorable onIgnore={onIgnore}>
      <span hidden data-testid="modal-host" data-mobile={mobile ? '1' : '0'} />
      {LAZY_DIALOG_IDS.filter((id) => id !== 'adminSettings').map(lazyDialog)}
      <ConfirmLogoutDialog />
      <DeleteMessageDialog />
      <DeleteBatchDialog />
      <PinsDialog />
      {lazyDialog('adminSettings')}
      <MediaViewer />
      <VoiceNoMicrophoneDialog />
      <VoicePermissionDeniedDialog />
      <ScreenShareVp8FallbackDialog />
      <ExternalLinkDialog />
      <InviteEmbedDialog />
      <MessageActionsDrawer />
      <PrivacySummaryDialog />
      <ServerInfoDrawer />
      <ProfileDrawer />
      <KeybindsDialog />
      <VoiceFloatingBar />
      <StreamPopout />
      <TheaterPlayerFrame />
    </ChunkErrorBoundary>
  );
}
