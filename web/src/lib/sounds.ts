// Sound files of the client. Each sound is shipped as Ogg Vorbis and as MP3.
// The two push-to-talk MP3 clips are inlined into the script as data: URLs by
// the build; every other file is emitted as "assets/<Name>-<hash>.<ext>".

export const SOUND_NAMES = [
  'Ambience Setting Sounds',
  'Deafen',
  'Incoming Call',
  'Mute',
  'New Message',
  'New Message from a DM',
  'New Message in Channel',
  'New Message in current DM',
  'Outgoing Call',
  'Push To Talk Activate',
  'Push To Talk Deactivate',
  'Screenshare User Joined Stream',
  'Screenshare User Left Stream',
  'Undeafen',
  'Unmute',
  'User Joined',
  'User Left',
  'User Moved',
] as const;

export type SoundName = (typeof SOUND_NAMES)[number];

export interface SoundAsset {
  ogg?: string;
  mp3?: string;
}

export type SoundTable = Record<SoundName, SoundAsset>;

/**
 * Builds the table from a map of "…/<Name>.<ext>" module paths to URLs.
 * Files whose name is not a known sound are ignored.
 */
export function buildSoundTable(files: Record<string, string>): SoundTable {
  const table = Object.fromEntries(SOUND_NAMES.map((name) => [name, {}])) as SoundTable;
  for (const [path, url] of Object.entries(files)) {
    const match = /([^/\\]+)\.(ogg|mp3)$/.exec(path);
    if (!match) continue;
    const [, name, ext] = match;
    if (!(SOUND_NAMES as readonly string[]).includes(name)) continue;
    table[name as SoundName][ext as 'ogg' | 'mp3'] = url;
  }
  return table;
}

export function soundUrlsOf(table: SoundTable): string[] {
  return SOUND_NAMES.flatMap((name) => [table[name].ogg, table[name].mp3]).filter(
    (url): url is string => typeof url === 'string',
  );
}

const soundFiles = import.meta.glob<string>('../assets/sounds/*.{ogg,mp3}', {
  eager: true,
  query: '?url',
  import: 'default',
});

export const SOUND_ASSETS: SoundTable = buildSoundTable(soundFiles);
