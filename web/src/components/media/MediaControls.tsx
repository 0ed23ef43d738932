import type { ReactNode } from 'react';

// The own-media buttons both bars show, the call's and the voice channel's:
// mute, deafen and camera as one run, and the push-to-talk button. Each bar
// passes its own texts, looks and actions; the buttons behave alike.

interface MediaControl {
  title: string;
  label: string;
  icon: ReactNode;
  onClick: () => void;
  /** a switch shows its state (mute, deafen); a plain action leaves it out */
  pressed?: boolean;
  disabled?: boolean;
  /** more attributes of the button (the debug names of a bar) */
  attributes?: Record<string, string>;
}

function MediaButton({ control, className }: { control: MediaControl; className: string }) {
  return (
    <button
      type="button"
      className={className}
      aria-pressed={control.pressed}
      disabled={control.disabled}
      title={control.title}
      aria-label={control.label}
      onClick={control.onClick}
      {...control.attributes}
    >
      {control.icon}
    </button>
  );
}

/** Mute, deafen and camera, in that order. */
export function MediaControls({ buttonClass, mute, deafen, camera }: { buttonClass: string; mute: MediaControl; deafen: MediaControl; camera: MediaControl }) {
  return (
    <>
      <MediaButton control={mute} className={buttonClass} />
      <MediaButton control={deafen} className={buttonClass} />
      <MediaButton control={camera} className={buttonClass} />
    </>
  );
}

/**
 * Held with the main pointer button: it talks from the press to the release,
 * also when the pointer leaves the button (the pointer is captured) or the
 * press is cancelled. A blocked button takes no press.
 */
export function PushToTalkButton({
  className,
  title,
  press,
  release,
  blocked = false,
  label,
  pressed,
  attributes,
}: {
  className: string;
  title: string;
  press: () => void;
  release: () => void;
  blocked?: boolean;
  label?: string;
  pressed?: boolean;
  attributes?: Record<string, string>;
}) {
  return (
    <button
      type="button"
      className={className}
      title={title}
      aria-label={label}
      aria-pressed={pressed}
      onPointerDown={(e) => {
        if (e.button !== 0 || blocked) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        press();
      }}
      onPointerUp={release}
      onPointerCancel={release}
      onLostPointerCapture={release}
      {...attributes}
    >
      PTT
    </button>
  );
}
