import { useEffect, useRef } from 'react';
import { gateVolume, playLooped, type LoopedSound } from '../../sounds';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { AMBIENCE_TICK_MS, ambienceConfigOf, useAmbienceStore } from './ambience';

const KEYFRAMES = `@keyframes vantoria-ambience-rise {
  from { transform: translate(0, 0); opacity: 0; }
  10% { opacity: 1; }
  to { transform: translate(var(--drift), -105vh); opacity: 0; }
}`;

/**
 * While the settings dialog is open with the ambience sound on (and sounds not
 * silenced), the ambience loops at its volume and particles rise; both stop
 * when the dialog closes or a switch goes off. A volume change applies at once.
 */
function useSettingsAmbience() {
  const settingsOpen = useUIStore((s) => s.activeModal === 'profileSettings');
  const volume = useSettingsStore((s) => gateVolume('soundAmbience', s));
  const on = settingsOpen && volume !== null;
  const loop = useRef<LoopedSound | null>(null);

  useEffect(() => {
    if (!on) return;
    const playing = playLooped('ambience', gateVolume('soundAmbience', useSettingsStore.getState()) ?? 0);
    loop.current = playing;
    useAmbienceStore.getState().startSpawning();
    return () => {
      playing.stop();
      loop.current = null;
      useAmbienceStore.getState().stopSpawning();
    };
  }, [on]);

  useEffect(() => {
    if (volume !== null) loop.current?.setVolume(volume);
  }, [volume]);
}

/** The rising particles over the window, drawn while any remain (never over the realm administration). */
export function AmbienceLayer() {
  useSettingsAmbience();
  const spawning = useAmbienceStore((s) => s.spawning);
  const particles = useAmbienceStore((s) => s.particles);
  const heavyAnimations = useSettingsStore((s) => s.heavyAnimationsEnabled);
  const adminOpen = useUIStore((s) => s.activeModal === 'adminSettings');
  const active = spawning || particles.length > 0;
  const config = ambienceConfigOf(heavyAnimations, document.body.classList);

  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => useAmbienceStore.getState().tick(Date.now(), config), AMBIENCE_TICK_MS);
    return () => clearInterval(timer);
  }, [active, config]);

  if (!active || adminOpen) return null;
  const scale = config.heavy ? 1.35 : 1;
  return (
    <div className="pointer-events-none fixed inset-0 z-[45] overflow-hidden" aria-hidden data-testid="ambience-layer">
      <style>{KEYFRAMES}</style>
      {config.heavy && spawning && <div className="absolute inset-0 bg-black/[0.22]" />}
      {particles.map((p) => {
        const size = p.size * scale;
        return (
          <span
            key={p.id}
            className="absolute"
            style={{
              left: `${p.x}%`,
              bottom: -size,
              width: size,
              height: size,
              background: p.color,
              borderRadius: config.heavy ? '50%' : '1px',
              boxShadow: `0 0 ${config.heavy ? size * 3 : size * 1.5}px ${p.color}`,
              ['--drift' as string]: `${p.drift}vw`,
              animation: `vantoria-ambience-rise ${p.riseMs}ms linear forwards`,
            }}
          />
        );
      })}
    </div>
  );
}
