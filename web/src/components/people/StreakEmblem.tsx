import { streakTitle, tierOf } from '../../people';

const RING: Record<string, string> = { enhanced: 'animate-spin', elemental: 'animate-pulse', prestige: 'animate-pulse' };

/** The online-streak emblem: the number in the tier's outline and colours; its title names the tier and the days. */
export function StreakEmblem({ days, compact = false }: { days: number; compact?: boolean }) {
  const tier = tierOf(days);
  const size = compact ? 36 : 56;
  const radius = tier.shape.includes('Coin') || tier.shape.includes('Moon') ? '50%' : tier.shape.includes('Hex') || tier.shape.includes('Shield') ? '30%' : '22%';
  const glowing = tier.tier === 'enhanced' || tier.tier === 'elemental' || tier.tier === 'prestige';
  return (
    <span
      title={streakTitle(days)}
      data-testid="streak-emblem"
      data-tier={tier.label}
      className={`relative inline-flex items-center justify-center font-bold text-white ${tier.tier === 'subtle' ? 'animate-pulse' : ''}`}
      style={{ width: size, height: size, borderRadius: radius, background: `linear-gradient(135deg, ${tier.colours[0]}, ${tier.colours[1]})`, fontSize: compact ? 13 : 18 }}
    >
      {glowing && <span aria-hidden className={`absolute -inset-1 rounded-full border-2 border-white/40 ${RING[tier.tier] ?? ''}`} />}
      {days}
    </span>
  );
}
