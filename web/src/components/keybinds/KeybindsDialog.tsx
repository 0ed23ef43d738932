import { useCallback, useEffect, useState } from 'react';
import { Button, Modal } from '../ui';
import { useUIStore } from '../../layout/store';
import { KEYBIND_ACTIONS, KEYBIND_CATEGORIES, KEYBINDS_DIALOG_ID, type KeybindAction } from '../../keybinds/catalogue';
import { comboFromEvent, comboPills } from '../../keybinds/combo';
import { setKeybindCaptureActive } from '../../keybinds/handler';
import { slotsOf } from '../../keybinds/bindings';
import { useKeybindStore } from '../../keybinds/store';

const RESERVED_WARNING = 'Ctrl+K is reserved for opening the Keybind Menu.';

interface Listening {
  actionId: string;
  slot: number;
}

/** The "Keybinds" dialog: every action with its slots, rebound by clicking a pill and pressing the keys. */
export function KeybindsDialog() {
  const open = useUIStore((s) => s.activeModal === KEYBINDS_DIALOG_ID);
  const closeModal = useUIStore((s) => s.closeModal);
  const close = useCallback(() => closeModal(), [closeModal]);
  return (
    <Modal open={open} onClose={close} title="Keybinds" className="max-w-3xl" bodyClassName="flex flex-col gap-4">
      {/* Closing the dialog ends listening and clears the warning: the body and its state go. */}
      {open && <KeybindsBody />}
    </Modal>
  );
}

function KeybindsBody() {
  const bindings = useKeybindStore((s) => s.bindings);
  const { setBinding, resetAction, resetAll } = useKeybindStore.getState();
  const [listening, setListening] = useState<Listening | null>(null);
  const [warning, setWarning] = useState<string | null>(null);

  useEffect(() => {
    if (!listening) return;
    setKeybindCaptureActive(true);
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      const combo = comboFromEvent(event);
      if (!combo) return; // a modifier alone
      if (combo.key === 'k' && combo.ctrl && !combo.shift && !combo.alt && !combo.meta) {
        setWarning(RESERVED_WARNING);
        return;
      }
      setBinding(listening.actionId, listening.slot, combo);
      setWarning(null);
      setListening(null);
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      setKeybindCaptureActive(false);
    };
  }, [listening, setBinding]);

  return (
    <>
      <div className="text-sm text-text-secondary" data-testid="keybinds-intro">
        <p>
          Press <strong>Ctrl+K</strong> anytime to open this menu.
        </p>
        <p>Click a shortcut pill to rebind it. Press the new key combination once to save.</p>
      </div>
      {warning && (
        <p role="alert" className="text-sm text-danger">
          {warning}
        </p>
      )}
      <div className="flex gap-2">
        {listening && (
          <Button size="sm" variant="secondary" onClick={() => setListening(null)}>
            Cancel Rebind
          </Button>
        )}
        <Button size="sm" variant="ghost" onClick={() => resetAll()}>
          Reset All
        </Button>
      </div>
      {KEYBIND_CATEGORIES.map((category) => (
        <section key={category.id} className="flex flex-col gap-2" aria-label={category.title}>
          <h3 className="text-xs font-bold uppercase tracking-wide text-text-hint">{category.title}</h3>
          {category.note && <p className="text-xs text-text-hint">{category.note}</p>}
          {KEYBIND_ACTIONS.filter((a) => a.category === category.id).map((action) => (
            <ActionCard
              key={action.id}
              action={action}
              slots={slotsOf(bindings, action.id).map((c) => comboPills(c))}
              listeningSlot={listening?.actionId === action.id ? listening.slot : null}
              onListen={(slot) => {
                setWarning(null);
                setListening({ actionId: action.id, slot });
              }}
              onClear={(slot) => setBinding(action.id, slot, null)}
              onReset={() => resetAction(action.id)}
            />
          ))}
        </section>
      ))}
    </>
  );
}

interface ActionCardProps {
  action: KeybindAction;
  slots: string[][];
  listeningSlot: number | null;
  onListen: (slot: number) => void;
  onClear: (slot: number) => void;
  onReset: () => void;
}

function ActionCard({ action, slots, listeningSlot, onListen, onClear, onReset }: ActionCardProps) {
  return (
    <div className="flex items-start justify-between gap-3 rounded border border-border bg-bg-input p-3" data-testid={`keybind-${action.id}`}>
      <div className="min-w-0">
        <div className="flex items-center gap-2">
          <span className="font-medium">{action.label}</span>
          {action.editable && (
            <button type="button" className="text-xs text-text-hint hover:underline" onClick={onReset}>
              Reset
            </button>
          )}
        </div>
        {action.note && <p className="text-xs text-text-hint">{action.note}</p>}
      </div>
      <div className="flex flex-col items-end gap-1">
        {slots.map((pills, slot) => (
          <div key={slot} className="flex items-center gap-1">
            <button
              type="button"
              data-testid={`keybind-${action.id}-slot-${slot}`}
              title={action.editable ? 'Click to rebind' : 'This keybind is reserved and cannot be changed.'}
              disabled={!action.editable}
              onClick={() => onListen(slot)}
              className={`flex gap-1 rounded px-1 py-0.5 ${listeningSlot === slot ? 'ring-2 ring-accent' : ''} ${action.editable ? 'cursor-pointer' : 'cursor-not-allowed opacity-70'}`}
            >
              {pills.map((pill, i) => (
                <kbd key={i} className="rounded bg-bg-hover px-1.5 py-0.5 text-xs font-semibold">
                  {pill}
                </kbd>
              ))}
            </button>
            {action.editable && (
              <button
                type="button"
                title="Clear binding"
                aria-label="Clear binding"
                className="px-1 text-text-hint hover:text-danger"
                onClick={() => onClear(slot)}
              >
                ×
              </button>
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
