import { useState } from 'react';
import { useServerStore } from '../../realms/store';
import { Button, Input, Modal } from '../ui';
import { hexToHsl, hslToHex, isValidColor, normalizeColor, SWATCHES } from './colors';

// "Server Folder Settings": name, colour (presets or picker), delete.

export function FolderSettingsDialog({ folderId, onClose }: { folderId: string; onClose: () => void }) {
  const folder = useServerStore((s) => s.serverFolders.find((f) => f.id === folderId));
  const [name, setName] = useState(folder?.name ?? '');
  const [color, setColor] = useState(folder?.color ?? SWATCHES[0]);
  const [hex, setHex] = useState(folder?.color ?? '');
  const [tab, setTab] = useState<'presets' | 'picker'>('presets');
  if (!folder) return null;
  const hsl = hexToHsl(isValidColor(color) ? normalizeColor(color) : SWATCHES[0]);

  const apply = () => {
    if (name.trim() === '') return;
    useServerStore.getState().updateFolder(folderId, { name: name.trim(), color });
    onClose();
  };
  const pickHsl = (h: number, s: number, l: number) => {
    const next = hslToHex(h, s, l);
    setColor(next);
    setHex(next);
  };

  return (
    <Modal open onClose={onClose} title="Server Folder Settings">
      <div className="flex flex-col gap-4">
        <Input
          label="Folder Name"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') apply();
          }}
        />
        <div className="flex flex-col gap-2">
          <span className="text-xs font-semibold uppercase text-text-secondary">Folder Color</span>
          <div role="tablist" className="flex gap-2">
            <Button size="sm" variant={tab === 'presets' ? 'primary' : 'secondary'} role="tab" aria-selected={tab === 'presets'} onClick={() => setTab('presets')}>
              Presets
            </Button>
            <Button size="sm" variant={tab === 'picker' ? 'primary' : 'secondary'} role="tab" aria-selected={tab === 'picker'} onClick={() => setTab('picker')}>
              Color Picker
            </Button>
          </div>
          {tab === 'presets' ? (
            <div className="grid grid-cols-10 gap-1.5">
              {SWATCHES.map((c) => (
                <button
                  key={c}
                  type="button"
                  aria-label={c}
                  onClick={() => {
                    setColor(c);
                    setHex(c);
                  }}
                  className={`h-6 w-6 rounded ${color.toLowerCase() === c.toLowerCase() ? 'ring-2 ring-white' : ''}`}
                  style={{ background: c }}
                />
              ))}
            </div>
          ) : (
            <div className="flex flex-col gap-2 text-sm text-text-secondary">
              <label className="flex items-center gap-2">
                Hue
                <input type="range" min={0} max={360} value={hsl.h} onChange={(e) => pickHsl(Number(e.target.value), hsl.s, hsl.l)} />
                {hsl.h}°
              </label>
              <label className="flex items-center gap-2">
                Saturation
                <input type="range" min={0} max={100} value={hsl.s} onChange={(e) => pickHsl(hsl.h, Number(e.target.value), hsl.l)} />
                {hsl.s} %
              </label>
              <label className="flex items-center gap-2">
                Lightness
                <input type="range" min={0} max={100} value={hsl.l} onChange={(e) => pickHsl(hsl.h, hsl.s, Number(e.target.value))} />
                {hsl.l} %
              </label>
              <input
                aria-label="Hex color"
                className="rounded border border-border bg-bg-input px-3 py-2 text-text-primary"
                maxLength={7}
                placeholder="#99AAB5"
                value={hex}
                onChange={(e) => {
                  setHex(e.target.value);
                  if (isValidColor(e.target.value)) setColor(normalizeColor(e.target.value));
                }}
              />
            </div>
          )}
        </div>
        <div className="flex justify-between gap-2">
          <Button
            variant="danger"
            onClick={() => {
              useServerStore.getState().deleteFolder(folderId);
              onClose();
            }}
          >
            Delete Folder
          </Button>
          <div className="flex gap-2">
            <Button variant="secondary" onClick={onClose}>
              Cancel
            </Button>
            <Button onClick={apply} disabled={name.trim() === ''}>
              Apply
            </Button>
          </div>
        </div>
      </div>
    </Modal>
  );
}
