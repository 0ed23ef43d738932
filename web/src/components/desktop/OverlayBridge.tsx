import { useEffect } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useSettingsStore } from '../../settings/store';
import { overlaySettingsOf, overlayStateOf, sendOverlayEnabled, sendOverlayState } from '../../desktop/overlay';
import { useOverlayPeopleStore } from '../../desktop/overlayPeople';

/** Keeps the native overlay endpoint switched and fed; renders nothing. */
export function OverlayBridge() {
  const enabled = useSettingsStore((s) => s.obsOverlayEnabled);
  const port = useSettingsStore((s) => s.obsOverlayPort);
  const settings = useSettingsStore(useShallow(overlaySettingsOf));
  const people = useOverlayPeopleStore();

  useEffect(() => {
    sendOverlayEnabled(enabled, port);
  }, [enabled, port]);

  useEffect(() => {
    if (enabled) sendOverlayState(overlayStateOf(people, settings));
  }, [enabled, people, settings]);

  return null;
}
