import type { Locator } from '@playwright/test';

// Reading the composer's rich text field from browser tests: its plain value
// (text, each emote image as its token, line breaks as line feeds) and the
// caret as an offset into that value.

/** The field's plain value (a final break only keeps the last line open and stands for nothing). */
export const fieldValue = (field: Locator): Promise<string> =>
  field.evaluate((el) => {
    const out: string[] = [];
    const walk = (n: Node) =>
      n.childNodes.forEach((c) => {
        if (c.nodeType === Node.TEXT_NODE) out.push((c as Text).data);
        else if ((c as Element).tagName === 'BR') out.push('\n');
        else if ((c as Element).tagName === 'IMG') out.push((c as Element).getAttribute('data-token') ?? '');
        else walk(c);
      });
    walk(el);
    if ((el.lastChild as Element | null)?.tagName === 'BR') out.pop();
    return out.join('');
  });

/** The caret as a plain offset, or -1 when the selection is not in the field. */
export const fieldCaret = (field: Locator): Promise<number> =>
  field.evaluate((el) => {
    const sel = document.getSelection();
    if (!sel || sel.rangeCount === 0 || !sel.anchorNode || !el.contains(sel.anchorNode)) return -1;
    const range = document.createRange();
    range.setStart(el, 0);
    range.setEnd(sel.anchorNode, sel.anchorOffset);
    let length = 0;
    const walk = (n: Node) =>
      n.childNodes.forEach((c) => {
        if (c.nodeType === Node.TEXT_NODE) length += (c as Text).data.length;
        else if ((c as Element).tagName === 'BR') length += 1;
        else if ((c as Element).tagName === 'IMG') length += ((c as Element).getAttribute('data-token') ?? '').length;
        else walk(c);
      });
    walk(range.cloneContents());
    return length;
  });

/** Puts the caret at the field's start. */
export const caretToStart = (field: Locator): Promise<void> =>
  field.evaluate((el) => {
    (el as HTMLElement).focus();
    document.getSelection()?.collapse(el, 0);
  });
