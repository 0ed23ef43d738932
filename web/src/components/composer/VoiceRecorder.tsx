import { useEffect, useId, useRef, useState } from 'react';
import { Mic, MicOff, Pause, Play, Send, Square, X } from 'lucide-react';
import { useMessageStore } from '../../messages/realm';
import type { RealmAttachment } from '../../messages/model';
import { VoiceMessagePlayer } from '../messages';
import { Button, ConfirmDialog, DialogActions, Modal, Radio, Spinner } from '../ui';
import { uploadErrorText } from './attachmentRules';
import { chatUploader } from './upload';
import { useVoiceRecording, type VoiceTake } from './useVoiceRecording';
import { DEFAULT_EXPIRY_CHOICE, EXPIRY_CHOICES, formatElapsed, voiceAttachment, voiceExpiresAt } from './voiceRecorderRules';

// The voice recorder that takes the text field's place: record, pause and
// resume, stop and listen back, then upload and send with an auto-delete
// choice. Closing it (cancel, or a sent message) gives the microphone back.

export interface VoiceRecorderProps {
  channelId: string;
  threadId?: string | null;
  /** Back to the text field: after cancelling, or once the message is sent. */
  onClose: () => void;
  /** A conversation sends the recording with the message itself (no upload first); raises with the reason. */
  sendFile?: (file: File, voiceExpiresAt: number | null) => Promise<void>;
}

const iconButton = 'flex h-8 w-8 shrink-0 items-center justify-center rounded-full disabled:opacity-50';

export function VoiceRecorder({ channelId, threadId = null, onClose, sendFile }: VoiceRecorderProps) {
  const recording = useVoiceRecording();
  const { state, take } = recording;
  const [uploading, setUploading] = useState(false);
  const [uploaded, setUploaded] = useState<{ take: VoiceTake; reply: RealmAttachment | null } | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const cancel = () => {
    recording.cancel();
    onClose();
  };

  // Uploaded once per take; cancelling the auto-delete choice keeps the upload for the next try.
  const sendVoice = async () => {
    if (!take || uploading) return;
    if (uploaded?.take === take) {
      setChoosing(true);
      return;
    }
    setError(null);
    if (sendFile) {
      setUploaded({ take, reply: null });
      setChoosing(true);
      return;
    }
    setUploading(true);
    try {
      const file = new File([take.blob], take.fileName, { type: take.type });
      const reply = await chatUploader(channelId, take.fileName)(file, () => {});
      if (!alive.current) return;
      setUploaded({ take, reply });
      setChoosing(true);
    } catch (e) {
      if (!alive.current) return;
      const failure = (e ?? {}) as { status?: number; body?: unknown };
      setError(uploadErrorText(failure.status, failure.body));
    } finally {
      if (alive.current) setUploading(false);
    }
  };

  const deliver = (choice: number) => {
    if (!uploaded) return;
    if (sendFile) {
      const file = new File([uploaded.take.blob], 'voice-message.webm', { type: 'audio/webm' });
      setChoosing(false);
      setUploading(true);
      sendFile(file, voiceExpiresAt(EXPIRY_CHOICES[choice], Date.now()))
        .then(() => alive.current && onClose())
        .catch((e: unknown) => alive.current && setError(e instanceof Error && e.message ? e.message : 'Failed to send message'))
        .finally(() => alive.current && setUploading(false));
      return;
    }
    if (!uploaded.reply) return;
    const attachment = voiceAttachment(uploaded.reply, uploaded.take.type, uploaded.take.blob.size);
    const expiresAt = voiceExpiresAt(EXPIRY_CHOICES[choice], Date.now());
    const result = useMessageStore.getState().sendMessage(channelId, { content: '', attachments: [attachment], threadId, voiceExpiresAt: expiresAt });
    setChoosing(false);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    onClose();
  };

  const shownError = error ?? recording.error;
  const live = state === 'recording' || state === 'paused';

  return (
    <div className="flex min-w-0 flex-1 flex-col gap-1" data-testid="voice-recorder" data-state={state}>
      <div className="flex min-h-10 min-w-0 items-center gap-2">
        <button type="button" className={`${iconButton} text-text-hint hover:bg-bg-hover`} title="Cancel recording" aria-label="Cancel recording" onClick={cancel}>
          <X size={18} />
        </button>
        {state === 'idle' && (
          <button
            type="button"
            className={`${iconButton} bg-danger-fill text-white`}
            title="Start recording"
            aria-label="Start recording"
            disabled={recording.starting}
            onClick={() => void recording.start()}
          >
            <Mic size={16} />
          </button>
        )}
        {live && (
          <>
            <span className={`h-2 w-2 shrink-0 rounded-full ${state === 'recording' ? 'animate-pulse bg-danger' : 'bg-text-muted'}`} aria-hidden />
            <span className="w-12 shrink-0 font-mono text-sm" data-testid="voice-elapsed">
              {formatElapsed(recording.elapsedMs)}
            </span>
            <div className="flex h-8 min-w-0 flex-1 items-center gap-px" aria-hidden data-testid="voice-level">
              {recording.bars.map((height, i) => (
                <span key={i} className="min-w-0.5 flex-1 rounded-sm bg-accent" style={{ height: `${Math.round(height * 100)}%` }} />
              ))}
            </div>
            {state === 'recording' ? (
              <button type="button" className={`${iconButton} hover:bg-bg-hover`} title="Pause" aria-label="Pause" onClick={recording.pause}>
                <Pause size={16} />
              </button>
            ) : (
              <button type="button" className={`${iconButton} hover:bg-bg-hover`} title="Resume" aria-label="Resume" onClick={recording.resume}>
                <Play size={16} />
              </button>
            )}
            <button type="button" className={`${iconButton} bg-danger-fill text-white`} title="Stop" aria-label="Stop" onClick={recording.stop}>
              <Square size={14} />
            </button>
          </>
        )}
        {state === 'stopped' && (
          <>
            <div className="min-w-0 flex-1">{take ? <VoiceMessagePlayer src={take.url} local bars={take.waveform} /> : <Spinner size="sm" />}</div>
            <button
              type="button"
              className={`${iconButton} text-accent-ink hover:bg-bg-hover`}
              title="Send voice message"
              aria-label="Send voice message"
              disabled={!take || uploading}
              onClick={() => void sendVoice()}
            >
              {uploading ? <Spinner size="sm" /> : <Send size={16} />}
            </button>
          </>
        )}
      </div>
      {shownError && (
        <p role="alert" className="text-xs text-danger" data-testid="voice-error">
          {shownError}
        </p>
      )}
      {choosing && <AutoDeleteDialog onCancel={() => setChoosing(false)} onSend={deliver} />}
    </div>
  );
}

/** "Auto-Delete Voice Message": how long the message stays, "Don't Auto Delete" preselected. */
function AutoDeleteDialog({ onCancel, onSend }: { onCancel: () => void; onSend: (choice: number) => void }) {
  const [choice, setChoice] = useState(DEFAULT_EXPIRY_CHOICE);
  const name = useId();
  return (
    <Modal open onClose={onCancel} title="Auto-Delete Voice Message">
      <div className="flex flex-col gap-2" role="radiogroup" aria-label="Auto-Delete Voice Message">
        {EXPIRY_CHOICES.map((c, i) => (
          <label key={c.label} className="flex cursor-pointer items-center gap-2 rounded px-2 py-1 hover:bg-bg-hover">
            <Radio name={name} checked={choice === i} onChange={() => setChoice(i)} />
            {c.label}
          </label>
        ))}
      </div>
      <DialogActions>
        <Button variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button onClick={() => onSend(choice)}>Send</Button>
      </DialogActions>
    </Modal>
  );
}

export interface VoiceRecordToggleProps {
  /** whether the recorder is in the text field's place */
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The composer's microphone button: opens the recorder, and closes it only after "Cancel Recording?". */
export function VoiceRecordToggle({ open, onOpenChange }: VoiceRecordToggleProps) {
  const [confirming, setConfirming] = useState(false);
  const label = open ? 'Cancel voice recording' : 'Record voice message';
  return (
    <>
      <button
        type="button"
        title={label}
        aria-label={label}
        aria-pressed={open}
        className={`rounded px-2 py-1 ${open ? 'text-danger' : 'text-text-secondary hover:text-text-primary'}`}
        onClick={() => (open ? setConfirming(true) : onOpenChange(true))}
      >
        {open ? <MicOff size={18} /> : <Mic size={18} />}
      </button>
      <ConfirmDialog
        open={confirming}
        title="Cancel Recording?"
        message="Cancel recording? Your progress will be lost."
        confirmText="Cancel Recording"
        cancelText="Keep Recording"
        variant="danger"
        onConfirm={() => {
          setConfirming(false);
          onOpenChange(false);
        }}
        onCancel={() => setConfirming(false)}
      />
    </>
  );
}
