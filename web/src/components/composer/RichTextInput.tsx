import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from 'react';
import { MAX_MESSAGE_LENGTH } from './composerRules';
import { expressionImageUrl } from '../../markup/tokens';
import {
  charCount,
  emoteBefore,
  insertEmote,
  insertText,
  itemsOf,
  paddedText,
  plainOf,
  positionOf,
  replaceRange,
  segmentsOf,
  withinLimit,
  type Item,
  type Segment,
} from './richTextModel';

// The composer's text field: an editable area whose value is its plain text
// with every inline emote image standing for its token. The browser edits the
// area; after each change the field reads it back, refuses what passes the
// limit, and redraws it when the browser left anything but text, images and
// line breaks. Nothing the user typed or pasted ever becomes HTML: the field
// draws only text nodes, <br> and <img> with a checked address.

export interface RichTextInputHandle {
  /** Focuses the field with the caret at the end. */
  focus: () => void;
  clear: () => void;
  getValue: () => string;
  getCaretPlainOffset: () => number;
  /** With pad a blank goes before and after the text unless white space already separates it. */
  insertTextAtCaret: (text: string, pad?: boolean) => void;
  insertEmoteAtCaret: (token: string, src: string, name: string) => void;
  replaceRangeWithText: (start: number, end: number, text: string) => void;
  replaceRangeWithEmote: (start: number, end: number, token: string, src: string, name: string) => void;
}

export interface RichTextInputProps {
  placeholder: string;
  disabled?: boolean;
  maxLength?: number;
  /** Every change of the value (never during input-method composition), with the caret after it. */
  onChange?: (value: string, caret: number) => void;
  /** The caret moved (plain offset). */
  onCaretChange?: (caret: number) => void;
  /** Runs first; a handled key calls preventDefault. Enter without Shift never makes a new line. */
  onKeyDown?: (event: KeyboardEvent<HTMLDivElement>) => void;
  /** Files pasted into the field. */
  onFiles?: (files: File[]) => void;
  className?: string;
}

export const EMOTE_PX = 20;
const BLOCKS = new Set(['DIV', 'P', 'LI']);

/** The drawn items under a node, in document order; blocks the browser made count as line starts. */
function itemsUnder(node: Node, out: Item[] = []): Item[] {
  node.childNodes.forEach((child) => {
    if (child.nodeType === Node.TEXT_NODE) {
      const text = (child as Text).data;
      if (text) out.push({ kind: 'text', text });
    } else if (child instanceof HTMLElement || child.nodeType === Node.ELEMENT_NODE) {
      const el = child as Element;
      if (el.tagName === 'BR') out.push({ kind: 'br' });
      else if (el.tagName === 'IMG') {
        const token = el.getAttribute('data-token');
        if (token) out.push({ kind: 'emote', token, src: el.getAttribute('src') ?? '', name: el.getAttribute('data-name') ?? '' });
      } else {
        if (BLOCKS.has(el.tagName) && out.length > 0 && out[out.length - 1].kind !== 'br') out.push({ kind: 'br' });
        itemsUnder(el, out);
      }
    }
  });
  return out;
}

/** True when the field holds only what it draws itself: text, emote images and breaks, flat. */
function isFlat(root: HTMLElement): boolean {
  for (const child of root.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) continue;
    const el = child as Element;
    if (el.tagName === 'BR' && el.attributes.length === 0) continue;
    if (el.tagName === 'IMG' && el.hasAttribute('data-token')) continue;
    return false;
  }
  return true;
}

function nodeOf(doc: Document, item: Item): Node {
  if (item.kind === 'text') return doc.createTextNode(item.text);
  if (item.kind === 'br') return doc.createElement('br');
  const img = doc.createElement('img');
  img.src = item.src;
  img.alt = `:${item.name}:`;
  img.title = `:${item.name}:`;
  img.width = EMOTE_PX;
  img.height = EMOTE_PX;
  img.draggable = false;
  img.className = 'inline-block align-text-bottom';
  img.setAttribute('data-token', item.token);
  img.setAttribute('data-name', item.name);
  return img;
}

export const RichTextInput = forwardRef<RichTextInputHandle, RichTextInputProps>(function RichTextInput(
  { placeholder, disabled = false, maxLength = MAX_MESSAGE_LENGTH, onChange, onCaretChange, onKeyDown, onFiles, className = '' },
  ref,
) {
  const root = useRef<HTMLDivElement>(null);
  const segments = useRef<Segment[]>([]);
  // the last caret inside the field, kept while focus is elsewhere (a button press)
  const selection = useRef<[number, number]>([0, 0]);
  const composing = useRef(false);
  const [empty, setEmpty] = useState(true);
  const callbacks = useRef({ onChange, onCaretChange, onFiles });
  callbacks.current = { onChange, onCaretChange, onFiles };

  const plainOffsetAt = useCallback((node: Node, offset: number): number => {
    const el = root.current!;
    const range = document.createRange();
    range.setStart(el, 0);
    range.setEnd(node, offset);
    return plainOf(segmentsOf(itemsUnder(range.cloneContents()), false)).length;
  }, []);

  /** The selection as plain offsets when it lies in the field, else null. */
  const readSelection = useCallback((): [number, number] | null => {
    const el = root.current;
    const sel = document.getSelection();
    if (!el || !sel || sel.rangeCount === 0) return null;
    const range = sel.getRangeAt(0);
    if (!el.contains(range.startContainer) || !el.contains(range.endContainer)) return null;
    return [plainOffsetAt(range.startContainer, range.startOffset), plainOffsetAt(range.endContainer, range.endOffset)];
  }, [plainOffsetAt]);

  const currentSelection = useCallback((): [number, number] => readSelection() ?? selection.current, [readSelection]);

  const placeCaret = useCallback((caret: number) => {
    const el = root.current;
    if (!el) return;
    const { index, offset } = positionOf(itemsOf(segments.current), caret);
    const range = document.createRange();
    if (offset === null) range.setStart(el, index);
    else range.setStart(el.childNodes[index], offset);
    range.collapse(true);
    const sel = document.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }, []);

  const draw = useCallback((next: Segment[]) => {
    const el = root.current;
    segments.current = next;
    if (!el) return;
    el.replaceChildren(...itemsOf(next).map((item) => nodeOf(document, item)));
    setEmpty(next.length === 0);
  }, []);

  /** Puts a new value in place, with the caret, and tells the owner. */
  const commit = useCallback(
    (next: Segment[], caret: number, focus: boolean) => {
      draw(next);
      selection.current = [caret, caret];
      if (focus) {
        root.current?.focus();
        placeCaret(caret);
      }
      callbacks.current.onChange?.(plainOf(next), caret);
    },
    [draw, placeCaret],
  );

  /** Reads back what the browser changed. */
  const takeInput = useCallback(() => {
    const el = root.current;
    if (!el || composing.current) return;
    const next = segmentsOf(itemsUnder(el), true);
    if (!withinLimit(next, maxLength)) {
      // past the limit the change is undone
      const [start] = selection.current;
      draw(segments.current);
      placeCaret(start);
      return;
    }
    const [caret] = currentSelection();
    if (!isFlat(el)) {
      draw(next);
      placeCaret(caret);
    } else {
      segments.current = next;
      setEmpty(next.length === 0);
    }
    selection.current = [caret, caret];
    callbacks.current.onChange?.(plainOf(next), caret);
  }, [currentSelection, draw, maxLength, placeCaret]);

  const textAt = useCallback(
    (start: number, end: number, text: string) => {
      const result = insertText(segments.current, start, end, text, maxLength);
      commit(result.segments, result.caret, true);
    },
    [commit, maxLength],
  );

  const emoteAt = useCallback(
    (start: number, end: number, token: string, src: string, name: string) => {
      // an address that is not an expression image never becomes an <img>
      const safe = expressionImageUrl(src, null);
      if (!safe) {
        textAt(start, end, token);
        return;
      }
      const result = insertEmote(segments.current, start, end, { token, src: safe, name }, maxLength);
      if (result) commit(result.segments, result.caret, true);
    },
    [commit, maxLength, textAt],
  );

  useImperativeHandle(
    ref,
    (): RichTextInputHandle => ({
      focus: () => {
        root.current?.focus();
        const end = plainOf(segments.current).length;
        placeCaret(end);
        selection.current = [end, end];
      },
      clear: () => {
        const focused = document.activeElement === root.current;
        draw([]);
        selection.current = [0, 0];
        if (focused) placeCaret(0);
        callbacks.current.onChange?.('', 0);
      },
      getValue: () => plainOf(segments.current),
      getCaretPlainOffset: () => currentSelection()[0],
      insertTextAtCaret: (text, pad = false) => {
        const [start, end] = currentSelection();
        textAt(start, end, paddedText(plainOf(segments.current), start, end, text, pad));
      },
      insertEmoteAtCaret: (token, src, name) => {
        const [start, end] = currentSelection();
        emoteAt(start, end, token, src, name);
      },
      replaceRangeWithText: textAt,
      replaceRangeWithEmote: emoteAt,
    }),
    [currentSelection, draw, emoteAt, placeCaret, textAt],
  );

  // the caret, followed while it is in the field
  useEffect(() => {
    const onSelection = () => {
      const sel = readSelection();
      if (!sel) return;
      const moved = sel[0] !== selection.current[0] || sel[1] !== selection.current[1];
      selection.current = sel;
      if (moved && !composing.current) callbacks.current.onCaretChange?.(sel[0]);
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, [readSelection]);

  // line breaks and formatting never come from the browser's own editing
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const onBeforeInput = (e: InputEvent) => {
      if (e.inputType.startsWith('format') || e.inputType === 'insertFromDrop') e.preventDefault();
      else if (e.inputType === 'insertText' && e.data && !e.isComposing) {
        // a run of text that would pass the limit goes in cut to what still fits
        const [start, end] = currentSelection();
        const plain = plainOf(segments.current);
        if (charCount(plain) - charCount(plain.slice(start, end)) + charCount(e.data) > maxLength) {
          e.preventDefault();
          textAt(start, end, e.data);
        }
      } else if ((e.inputType === 'insertParagraph' || e.inputType === 'insertLineBreak') && !e.isComposing) {
        e.preventDefault();
        const [start, end] = currentSelection();
        textAt(start, end, '\n');
      }
    };
    el.addEventListener('beforeinput', onBeforeInput);
    return () => el.removeEventListener('beforeinput', onBeforeInput);
  }, [currentSelection, maxLength, textAt]);

  const handleKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(e);
    if (e.defaultPrevented || e.nativeEvent.isComposing || composing.current) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      if (e.shiftKey) {
        const [start, end] = currentSelection();
        textAt(start, end, '\n');
      }
      return;
    }
    if (e.key === 'Backspace' && !e.ctrlKey && !e.altKey && !e.metaKey) {
      const [start, end] = currentSelection();
      const image = start === end ? emoteBefore(segments.current, start) : null;
      if (image) {
        e.preventDefault();
        const result = replaceRange(segments.current, image[0], image[1], []);
        commit(result.segments, result.caret, true);
      }
    }
  };

  // files go to the upload path; text goes in as plain text cut to what still fits
  const handlePaste = (e: ClipboardEvent<HTMLDivElement>) => {
    e.preventDefault();
    const files = [...e.clipboardData.files];
    if (files.length > 0) {
      callbacks.current.onFiles?.(files);
      return;
    }
    const [start, end] = currentSelection();
    textAt(start, end, e.clipboardData.getData('text/plain'));
  };

  // dropped text comes in plain; dropped files are the composer's
  const handleDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    if ([...e.dataTransfer.types].includes('Files')) return;
    const text = e.dataTransfer.getData('text/plain');
    if (!text || disabled) return;
    const at = document.caretRangeFromPoint?.(e.clientX, e.clientY);
    const el = root.current;
    const start = at && el?.contains(at.startContainer) ? plainOffsetAt(at.startContainer, at.startOffset) : currentSelection()[0];
    textAt(start, start, text);
  };

  return (
    <div className={`relative min-w-0 flex-1 ${className}`}>
      {empty && (
        <span aria-hidden="true" className="pointer-events-none absolute left-0 top-0 select-none py-2 text-text-hint">
          {placeholder}
        </span>
      )}
      <div
        ref={root}
        role="textbox"
        aria-multiline="true"
        aria-label={placeholder}
        aria-placeholder={placeholder}
        aria-disabled={disabled || undefined}
        {...{ placeholder }}
        contentEditable={!disabled}
        suppressContentEditableWarning
        spellCheck
        tabIndex={disabled ? -1 : 0}
        data-testid="rich-text-input"
        className="max-h-[376px] min-h-[40px] overflow-y-auto whitespace-pre-wrap break-words py-2 outline-none"
        onInput={takeInput}
        onCompositionStart={() => {
          composing.current = true;
        }}
        onCompositionEnd={() => {
          composing.current = false;
          takeInput();
        }}
        onKeyDown={handleKeyDown}
        onPaste={handlePaste}
        onDrop={handleDrop}
      />
    </div>
  );
});
