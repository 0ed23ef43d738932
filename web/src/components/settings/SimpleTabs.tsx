import { useState } from 'react';
import { isHttpError } from '../../api/http';
import { api } from '../../api/realm';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useTranslation } from 'react-i18next';
import { isDesktop } from '../../lib/desktop';
import { readItem, writeItem } from '../../lib/storage';
import { STORAGE_KEYS } from '../../lib/storageKeys';
import { ThemePicker } from './ThemePicker';
import { useSettingsStore, type MotionIntensity, type SettingsState, type TimeFormat } from '../../settings/store';
import { RadioCards, Section, SwitchRow } from './kit';
import { ZibCache } from './ZibCache';

// The tabs that are lists of settings fields: each row names its field, and
// the store's setter stores and applies the value at once.

type BooleanField = {
  [K in keyof SettingsState]: SettingsState[K] extends boolean ? K : never;
}[keyof SettingsState];

export interface SwitchSpec {
  field: BooleanField;
  label: string;
  description: string;
}

const setterOf = (field: string) => `set${field[0].toUpperCase()}${field.slice(1)}` as keyof SettingsState;

/** A switch row over one boolean settings field. */
export function FieldSwitch({ spec, disabled, note }: { spec: SwitchSpec; disabled?: boolean; note?: string }) {
  const checked = useSettingsStore((s) => s[spec.field]) as boolean;
  const set = useSettingsStore((s) => s[setterOf(spec.field)]) as (on: boolean) => void;
  return (
    <SwitchRow
      label={spec.label}
      description={spec.description}
      checked={checked}
      onChange={set}
      disabled={disabled}
      note={note}
      testId={`setting-${spec.field}`}
    />
  );
}

export const DESKTOP_SWITCHES: readonly SwitchSpec[] = [
  { field: 'openOnStartup', label: 'Open Vantoria on Startup', description: 'Automatically launch when Windows starts' },
  { field: 'minimizeToTray', label: 'Close Button Minimizes to Tray', description: 'Keep Vantoria running in the system tray instead of closing' },
  { field: 'openLinksInApp', label: 'Open Links in Vantoria', description: 'Open links and embeds in an in-app window instead of your default browser' },
];

export function DesktopTab() {
  return (
    <Section title="Desktop">
      {DESKTOP_SWITCHES.map((spec) => (
        <FieldSwitch key={spec.field} spec={spec} />
      ))}
    </Section>
  );
}

const TIME_FORMATS = [
  { value: '12', label: '12-Hour Format', description: 'Example: 2:30 PM (Default)' },
  { value: '24', label: '24-Hour Format', description: 'Example: 14:30' },
] as const;

export function TimeFormatTab() {
  const value = useSettingsStore((s) => s.timeFormat);
  const set = useSettingsStore((s) => s.setTimeFormat);
  return (
    <Section title="Time Format">
      <RadioCards<TimeFormat> name="Time Format" choices={TIME_FORMATS} value={value} onChange={set} testId="setting-timeFormat" />
    </Section>
  );
}

export function LanguageTab() {
  const { t } = useTranslation();
  const value = useSettingsStore((s) => s.language);
  const set = useSettingsStore((s) => s.setLanguage);
  const choices = [
    { value: 'en', label: 'English', description: t('settings.languageEnglish') },
    { value: 'es', label: 'Español', description: t('settings.languageSpanish') },
  ];
  return (
    <Section title={t('settings.languageTitle')} description={t('settings.languageDescription')}>
      <p className="text-xs text-text-hint">{t('settings.languageScope')}</p>
      <RadioCards name={t('settings.languageTitle')} choices={choices} value={value} onChange={set} testId="setting-language" />
    </Section>
  );
}

export const STREAMER_SWITCHES: readonly SwitchSpec[] = [
  { field: 'streamerMode', label: 'Enable Streamer Mode', description: 'Hides personal information and mutes sounds while you stream' },
  { field: 'streamerModeAutoDetect', label: 'Auto-Enable When OBS or XSplit is Running', description: 'Turns streamer mode on by itself when streaming software is running' },
  { field: 'streamerModeHidePI', label: 'Hide Personal Information', description: 'Hides e-mail addresses, connected accounts and notes while streamer mode is on' },
  { field: 'streamerModeDisableSounds', label: 'Disable All Sounds', description: 'Mutes every client sound while streamer mode is on' },
];

export function StreamerModeTab() {
  return (
    <Section title="Streamer Mode">
      {STREAMER_SWITCHES.map((spec) => (
        <FieldSwitch key={spec.field} spec={spec} />
      ))}
    </Section>
  );
}

const MOTIONS = [
  { value: 'snappy', label: 'Snappy', description: 'Quick and crisp — minimal movement, fastest response.' },
  { value: 'middle', label: 'Middle', description: 'Balanced and smooth. The default.' },
  { value: 'lively', label: 'Lively', description: 'Springy and playful — more bounce and personality.' },
] as const;

export const IMAGE_SWITCHES: readonly SwitchSpec[] = [
  { field: 'playGifAvatars', label: 'Autoplay GIF Avatars', description: 'Play animated avatars without hovering over them' },
  { field: 'showAvatarBackground', label: 'Accent Background Behind Avatars', description: 'Show an accent-coloured backdrop behind avatars' },
  { field: 'enableImageThumbnailing', label: 'Enable Image Thumbnailing', description: 'Load smaller previews of images first, to save bandwidth' },
];

export function AppearanceTab() {
  const motion = useSettingsStore((s) => s.motionIntensity);
  const setMotion = useSettingsStore((s) => s.setMotionIntensity);
  const heavy = useSettingsStore((s) => s.heavyAnimationsEnabled);
  return (
    <>
      <ThemePicker />
      <Section title="Motion">
        <RadioCards<MotionIntensity> name="Motion" choices={MOTIONS} value={motion} onChange={setMotion} testId="setting-motionIntensity" />
        <FieldSwitch spec={{ field: 'heavyAnimationsEnabled', label: 'Heavier animations', description: 'Extra ambient effects — starfield, glow shimmers, drifting particles.' }} />
        <p className={`text-xs ${heavy ? 'text-amber-300' : 'text-text-hint'}`} role="note">
          <span aria-hidden>⚠</span> May degrade performance on some hardware — lower frame rate and higher GPU/battery use.
        </p>
      </Section>
      <Section title="Images">
        {IMAGE_SWITCHES.map((spec) => (
          <FieldSwitch key={spec.field} spec={spec} />
        ))}
      </Section>
    </>
  );
}

export const DEVELOPER_SWITCHES: readonly SwitchSpec[] = [
  { field: 'debugCallingStates', label: 'Debug Calling States', description: 'Show DM/Group call debug overlay and WebRTC diagnostics.' },
  { field: 'debugServerStates', label: 'Debug Server States', description: 'Show live server status badges in the server list bar.' },
  { field: 'debugTheaterStates', label: 'Debug Theater States', description: 'Show Theater iframe sync overlay, player event log, and copyable playback diagnostics.' },
  { field: 'debugUIHoverInspector', label: 'UI Hover Inspector', description: 'Show tagged component and file labels when hovering the app.' },
  { field: 'debugGameActivity', label: 'Debug Game Activity', description: 'Log desktop detector, central reconcile, and server-sync activity decisions in the client console.' },
  { field: 'voiceDebugConsoleEnabled', label: 'Voice Debug Console', description: 'Enable LiveKit voice and screen-share diagnostics in the desktop debug log.' },
];

const FORCE_MOBILE: SwitchSpec = {
  field: 'forceMobileViewOnDesktop',
  label: 'Force Mobile View on Desktop',
  description: 'Temporarily render the mobile layout even when the desktop window is wide.',
};

/** The view-as debugging switch lives in local storage, outside the settings record. */
function ViewAsDebugSwitch() {
  const [on, setOn] = useState(() => readItem(STORAGE_KEYS.debugViewAs) === '1');
  return (
    <SwitchRow
      label="Debug View As Role"
      description="Log view-as auth refreshes, socket permission updates, and visible channel reloads."
      checked={on}
      onChange={(next) => {
        writeItem(STORAGE_KEYS.debugViewAs, next ? '1' : '0');
        setOn(next);
      }}
      testId="setting-debugViewAs"
    />
  );
}

const QUICK_COMMANDS = ['help', 'secure-status', 'db-status', 'db-latest 10', 'db-checkpoint'] as const;

const onRealm = (): boolean => {
  const auth = useAuthStore.getState();
  return auth.user?.accountType === 'central' ? useServerStore.getState().activeServerUrl !== null : auth.serverUrl !== null;
};

/** Runs diagnostic commands on the current realm through its admin API. */
function ConsoleCommands() {
  const [command, setCommand] = useState('db-status');
  const [output, setOutput] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const connected = onRealm();
  const run = async () => {
    setError(null);
    if (!onRealm()) return setError('Connect to a server first.');
    const text = command.trim();
    if (!text) return setError('Command is required.');
    setRunning(true);
    try {
      const reply = await api.post<{ lines?: unknown }>('/api/admin/console-command', { command: text });
      const lines = Array.isArray(reply?.lines) ? reply.lines.map((l) => String(l)) : [];
      setOutput(lines.join('\n'));
    } catch (failure) {
      const message = isHttpError(failure) ? (failure.response?.data as { error?: unknown } | undefined)?.error : undefined;
      setError(typeof message === 'string' && message ? message : 'Failed to run command');
      setOutput(null);
    }
    setRunning(false);
  };
  const button = 'rounded-md bg-bg-hover px-2 py-1 text-xs hover:bg-accent/30 disabled:opacity-50';
  return (
    <Section title="Server Console Commands" description="Run diagnostic commands through server admin API when panel console stdin is unavailable." testId="console-commands">
      <div className="flex flex-wrap gap-1">
        {QUICK_COMMANDS.map((c) => (
          <button key={c} type="button" className={button} onClick={() => setCommand(c)}>
            {c}
          </button>
        ))}
      </div>
      <div className="flex gap-2">
        <input
          className="min-w-0 flex-1 rounded-md border border-border bg-bg-input px-2 py-1 font-mono text-sm"
          aria-label="Command"
          placeholder="db-status"
          value={command}
          onChange={(e) => setCommand(e.currentTarget.value)}
        />
        <button type="button" className={button} disabled={running} onClick={() => void run()}>
          {running ? 'Running...' : 'Run'}
        </button>
      </div>
      {error && (
        <p className="text-sm text-red-300" role="alert">
          {error}
        </p>
      )}
      {!connected && <p className="text-xs text-text-hint">Not connected to a self-hosted server.</p>}
      <pre className="max-h-64 overflow-auto rounded bg-bg-input p-2 text-xs" data-testid="console-output">
        {output ?? 'No output yet.'}
      </pre>
    </Section>
  );
}

/** The developer panel's switches. */
export function DeveloperTab() {
  const desktop = isDesktop();
  return (
    <Section title="Developer & Debug Panel" description="Experimental and diagnostic toggles for troubleshooting.">
      {DEVELOPER_SWITCHES.map((spec) => (
        <FieldSwitch key={spec.field} spec={spec} disabled={spec.field === 'voiceDebugConsoleEnabled' && !desktop} />
      ))}
      <ViewAsDebugSwitch />
      <FieldSwitch spec={FORCE_MOBILE} />
    </Section>
  );
}

/** The developer panel: its switches and the realm console. */
export function DeveloperPanel() {
  return (
    <>
      <DeveloperTab />
      <ZibCache />
      <ConsoleCommands />
    </>
  );
}
