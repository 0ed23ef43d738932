import { useId, useState } from 'react';
import { Button, Modal, DialogActions } from '../ui';
import { defaultScheduleValue, fromLocalInput, REALM_SCHEDULE_HOURS, scheduleError } from './scheduleRules';

export interface ScheduleDialogProps {
  /** 720 hours for realm channels, 24 for direct messages. */
  maxHours?: number;
  onCancel: () => void;
  /** The chosen time in seconds. */
  onSchedule: (scheduledAt: number) => void;
}

/** "Schedule Message": a local time at least a minute ahead and within the limit. */
export function ScheduleDialog({ maxHours = REALM_SCHEDULE_HOURS, onCancel, onSchedule }: ScheduleDialogProps) {
  const [opened] = useState(() => Date.now());
  const [value, setValue] = useState(() => defaultScheduleValue(opened, maxHours));
  const [now, setNow] = useState(opened);
  const inputId = useId();
  const error = value ? scheduleError(value, now, maxHours) : null;
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  const at = fromLocalInput(value);

  return (
    <Modal open onClose={onCancel} title="Schedule Message">
      <div className="flex flex-col gap-2">
        <p>Choose when to send this message. It will only be visible to you until then.</p>
        <label htmlFor={inputId} className="text-sm font-semibold">
          Send at
        </label>
        <input id={inputId} type="datetime-local" step={60} value={value} onChange={(e) => {
            setValue(e.target.value);
            setNow(Date.now());
          }} className="rounded bg-bg-input px-2 py-1" />
        <p className="text-xs text-text-hint">{`Times are in your local timezone (${zone})`}</p>
        {maxHours <= 24 && <p className="text-xs text-text-hint">DM schedules are limited to 24 hours</p>}
        {error && (
          <p role="alert" className="text-xs text-danger">
            {error}
          </p>
        )}
      </div>
      <DialogActions>
        <Button variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button
          disabled={!!error || at === null}
          onClick={() => {
            // the bounds are checked again at the moment of the click
            const current = Date.now();
            setNow(current);
            if (at !== null && !scheduleError(value, current, maxHours)) onSchedule(Math.floor(at / 1000));
          }}
        >
          Schedule
        </Button>
      </DialogActions>
    </Modal>
  );
}
