import { useEffect } from 'react';
import { createPortal } from 'react-dom';
import { own } from '../../lib/own';
import { popoverPosition } from '../../voice/stageRules';
import { useVoiceStore } from '../../voice/store';

// The listen-volume box of another member: opened at the pointer by a
// right-click on the member's tile; closes on any press outside it, resize,
// scroll or Escape.

export interface VolumeTarget {
  userId: string;
  name: string;
  x: number;
  y: number;
}

export function ListenVolumePopover({ target, onClose }: { target: VolumeTarget; onClose: () => void }) {
  const volume = useVoiceStore((s) => own(s.peerVolumeByUser, target.userId) ?? 50);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('pointerdown', onClose);
    window.addEventListener('resize', onClose);
    window.addEventListener('scroll', onClose, true);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointerdown', onClose);
      window.removeEventListener('resize', onClose);
      window.removeEventListener('scroll', onClose, true);
      window.removeEventListener('keydown', onKey);
    };
  }, [onClose]);
  const { left, top } = popoverPosition(target.x, target.y, window.innerWidth, window.innerHeight);
  // on the page's body: a transformed ancestor would move a fixed box
  return createPortal(
    <div
      className="fixed z-50 w-60 rounded-lg bg-bg-elevated p-3 text-sm shadow-xl"
      style={{ left, top }}
      role="dialog"
      aria-label={`Listen volume for ${target.name}`}
      data-testid="listen-volume-popover"
      onPointerDown={(e) => e.stopPropagation()}
    >
      <div className="truncate font-semibold">{target.name}</div>
      <div className="mb-2 text-xs text-text-hint">Adjust listen volume for this user.</div>
      <div className="flex items-center gap-2">
        <input
          type="range"
          min={0}
          max={300}
          step={5}
          value={volume}
          aria-label={`Volume for ${target.name}`}
          className="flex-1"
          onChange={(e) => useVoiceStore.getState().setPeerVolume(target.userId, Number(e.currentTarget.value))}
        />
        <span className="w-12 text-right tabular-nums">{volume}%</span>
      </div>
    </div>,
    document.body,
  );
}
