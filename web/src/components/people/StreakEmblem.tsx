import type { ReactNode } from 'react';
import { streakTitle, tierDecorations, tierOf, type EmblemDecoration } from '../../people';

// The decorations are drawn in a 100 × 100 box laid over the emblem; what lies
// outside it (ears above, the tail and sparks beside) shows around the emblem.
const overlay = 'pointer-events-none absolute inset-0 h-full w-full overflow-visible';

const FLAME = (x: number, y: number) => `M ${x} ${y} c 4 -5 5 -10 0 -16 c -5 6 -4 11 0 16 z`;
const GLINT = (x: number, y: number) => `M ${x} ${y - 7} L ${x + 1.8} ${y - 1.8} L ${x + 7} ${y} L ${x + 1.8} ${y + 1.8} L ${x} ${y + 7} L ${x - 1.8} ${y + 1.8} L ${x - 7} ${y} L ${x - 1.8} ${y - 1.8} Z`;

function decoration(kind: EmblemDecoration, colours: [string, string]): ReactNode {
  switch (kind) {
    case 'ears':
    case 'ears-pulse':
      return (
        <g key={kind} data-decoration={kind} className={kind === 'ears-pulse' ? 'animate-pulse' : undefined}>
          <polygon points="12,34 18,-10 46,14" fill={colours[1]} stroke={colours[0]} strokeWidth={3} strokeLinejoin="round" />
          <polygon points="54,14 82,-10 88,34" fill={colours[1]} stroke={colours[0]} strokeWidth={3} strokeLinejoin="round" />
          <polygon points="20,22 22,2 36,14" fill={colours[0]} />
          <polygon points="64,14 78,2 80,22" fill={colours[0]} />
        </g>
      );
    case 'tail':
      return (
        <path
          key={kind}
          data-decoration={kind}
          d="M 82 90 C 104 100, 122 80, 114 60 C 108 44, 116 28, 128 30"
          fill="none"
          stroke={colours[1]}
          strokeWidth={8}
          strokeLinecap="round"
        />
      );
    case 'pads':
      return (
        <g key={kind} data-decoration={kind} fill="white" fillOpacity={0.85}>
          <ellipse cx={80} cy={86} rx={9} ry={7} />
          <circle cx={69} cy={75} r={3.5} />
          <circle cx={76} cy={69} r={3.5} />
          <circle cx={85} cy={69} r={3.5} />
          <circle cx={92} cy={75} r={3.5} />
        </g>
      );
    case 'claws':
      return (
        <g key={kind} data-decoration={kind} stroke="white" strokeOpacity={0.75} strokeWidth={4} strokeLinecap="round">
          <line x1={12} y1={34} x2={26} y2={58} />
          <line x1={20} y1={24} x2={34} y2={48} />
          <line x1={30} y1={14} x2={44} y2={38} />
        </g>
      );
    case 'sparks':
      return (
        <g key={kind} data-decoration={kind} className="animate-pulse" fill="#ffb347" stroke="#ff5e1a" strokeWidth={1}>
          <path d={FLAME(-8, 78)} />
          <path d={FLAME(108, 70)} />
          <path d={FLAME(24, 114)} />
          <path d={FLAME(80, 116)} />
        </g>
      );
    case 'glints':
      return (
        <g key={kind} data-decoration={kind} className="animate-pulse" fill="white">
          <path d={GLINT(106, 6)} />
          <path d={GLINT(-8, 44)} />
          <path d={GLINT(102, 100)} />
        </g>
      );
    default:
      return null;
  }
}

const BEHIND: readonly EmblemDecoration[] = ['ears', 'ears-pulse', 'tail'];

/**
 * The online-streak emblem: the number in the tier's outline and colours,
 * with the tier's decorations; its title names the tier and the days.
 */
export function StreakEmblem({ days, compact = false }: { days: number; compact?: boolean }) {
  const tier = tierOf(days);
  const decorations = tierDecorations(tier);
  const size = compact ? 36 : 56;
  const radius = tier.shape.includes('Coin') || tier.shape.includes('Moon') ? '50%' : tier.shape.includes('Hex') || tier.shape.includes('Shield') ? '30%' : '22%';
  const ring = decorations.find((d) => d === 'ring-spin' || d === 'ring-pulse');
  const behind = decorations.filter((d) => BEHIND.includes(d));
  const over = decorations.filter((d) => !BEHIND.includes(d) && d !== 'pulse' && d !== ring);
  return (
    <span
      title={streakTitle(days)}
      data-testid="streak-emblem"
      data-tier={tier.label}
      data-decorations={decorations.join(' ')}
      className={`relative inline-flex items-center justify-center font-bold text-white ${decorations.includes('pulse') ? 'animate-pulse' : ''}`}
      style={{ width: size, height: size, fontSize: compact ? 13 : 18 }}
    >
      {behind.length > 0 && (
        <svg aria-hidden viewBox="0 0 100 100" className={overlay}>
          {behind.map((d) => decoration(d, tier.colours))}
        </svg>
      )}
      <span aria-hidden className="absolute inset-0" style={{ borderRadius: radius, background: `linear-gradient(135deg, ${tier.colours[0]}, ${tier.colours[1]})` }} />
      {ring && <span aria-hidden data-decoration={ring} className={`absolute -inset-1 rounded-full border-2 ${ring === 'ring-spin' ? 'animate-spin border-white/25 border-t-white' : 'animate-pulse border-white/40 shadow-[0_0_10px_rgba(255,255,255,0.6)]'}`} />}
      {over.length > 0 && (
        <svg aria-hidden viewBox="0 0 100 100" className={overlay}>
          {over.map((d) => decoration(d, tier.colours))}
        </svg>
      )}
      <span className="relative">{days}</span>
    </span>
  );
}
