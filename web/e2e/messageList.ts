import type { Locator, Page } from '@playwright/test';

// Reading a message list that draws only the rows in view: its row count is
// on the list (`data-count`), and its texts are read by scrolling through it
// and taking each drawn row once, by its place in the list.

/** The number of rows the list holds (drawn or not). */
export const rowCount = async (list: Locator): Promise<number> => Number(await list.getAttribute('data-count'));

/**
 * The message texts (or the texts of `textOf` elements) of every row from `from` to the end of the list, in order: from the top of the
 * list ('top', which asks for no older page only once the list holds its beginning) or from the
 * rows drawn now ('view').
 */
export function listContents(page: Page, from: 'top' | 'view' = 'top', testId = 'message-list', textOf = '[data-testid="message-content"]'): Promise<string[]> {
  return walk(page, from, testId, textOf);
}

/** The message ids of every row's messages, read as listContents reads the texts. */
export function listMessageIds(page: Page, from: 'top' | 'view' = 'top', testId = 'message-list'): Promise<string[]> {
  return walk(page, from, testId, null);
}

function walk(page: Page, from: 'top' | 'view', testId: string, textOf: string | null): Promise<string[]> {
  return page.getByTestId(testId).evaluate(async (el, [start, texts]) => {
    const frames = () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const seen = new Map<number, string[]>();
    const startedAt = el.scrollTop;
    if (start === 'top') {
      // at the top once its first row is drawn (measuring the rows above may move the view for a frame or two)
      for (let i = 0; i < 50 && !(el.scrollTop === 0 && el.querySelector('[data-index="0"]')); i += 1) {
        el.scrollTop = 0;
        await frames();
      }
    }
    const count = () => Number(el.getAttribute('data-count'));
    const rowsAtStart = count();
    for (;;) {
      if (count() < rowsAtStart) throw new Error('the list let rows go while it was read');
      for (const row of el.querySelectorAll('[data-index]')) {
        const read =
          texts !== null
            ? [...row.querySelectorAll<HTMLElement>(texts)].map((t) => t.innerText)
            : [...row.querySelectorAll('[data-testid="message-row"]')].map((t) => t.getAttribute('data-message-id') ?? '');
        seen.set(Number(row.getAttribute('data-index')), read);
      }
      // the walk stops short of the end: at the end the list follows new messages and lets its oldest rows go
      // (the last rows are drawn from there all the same)
      const stop = Math.max(0, el.scrollHeight - el.clientHeight - 60);
      if (el.scrollTop >= stop - 1) break;
      el.scrollTop = Math.min(el.scrollTop + Math.max(100, el.clientHeight * 0.8), stop);
      await frames();
    }
    // back where the reading started (at the end, the list follows new messages again)
    el.scrollTop = startedAt;
    await frames();
    return [...seen.entries()].sort((a, b) => a[0] - b[0]).flatMap(([, texts]) => texts);
  }, [from, textOf] as const);
}
