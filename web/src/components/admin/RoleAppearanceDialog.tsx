import { useState } from 'react';
import { Button, Modal } from '../ui';
import { NAME_STYLES, isTwoColorStyle, nameStyleCss, type Appearance } from './roleRules';

/** "Role Appearance": name style, its colour or two, and a live preview of the name. */
export function RoleAppearanceDialog({ name, initial, onApply, onClose }: { name: string; initial: Appearance; onApply: (a: Appearance) => void; onClose: () => void }) {
  const [a, setA] = useState<Appearance>(initial);
  const two = isTwoColorStyle(a.style);
  return (
    <Modal open onClose={onClose} title="Role Appearance" className="max-w-md">
      <div className="flex flex-col gap-3 text-sm" data-testid="role-appearance">
        <div role="radiogroup" aria-label="Name style" className="flex flex-wrap gap-2">
          {NAME_STYLES.map((s) => (
            <button
              key={s.id}
              type="button"
              role="radio"
              aria-checked={a.style === s.id}
              className={`rounded border px-3 py-1 ${a.style === s.id ? 'border-accent bg-accent/20' : 'border-border'}`}
              onClick={() => setA({ ...a, style: s.id })}
            >
              {s.label}
            </button>
          ))}
        </div>
        {two ? (
          <div className="flex gap-4">
            {[0, 1].map((i) => (
              <label key={i} className="flex items-center gap-2">
                <span>{`Color ${i + 1}`}</span>
                <input
                  type="color"
                  value={a.colors[i]}
                  onChange={(e) => setA({ ...a, colors: i === 0 ? [e.target.value, a.colors[1]] : [a.colors[0], e.target.value] })}
                />
              </label>
            ))}
          </div>
        ) : (
          <label className="flex items-center gap-2">
            <span>{a.style === 'glow' ? 'Glow Color' : 'Role Color'}</span>
            <input type="color" value={a.color} onChange={(e) => setA({ ...a, color: e.target.value })} />
          </label>
        )}
        <div className="rounded bg-bg-deepest px-3 py-4 text-center text-lg font-semibold" data-testid="role-appearance-preview">
          <span style={nameStyleCss(a)}>{name.trim() || 'Role Name'}</span>
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button
            onClick={() => {
              onApply(a);
              onClose();
            }}
          >
            Apply
          </Button>
        </div>
      </div>
    </Modal>
  );
}
