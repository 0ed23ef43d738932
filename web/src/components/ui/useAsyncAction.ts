import { useCallback, useState } from 'react';

/**
 * The busy flag and error text of a dialog's one action: `run` clears the
 * error, marks busy, awaits the action, and on a failure shows `failureText`
 * of the error. Answers whether the action succeeded.
 */
export function useAsyncAction(failureText: (err: unknown) => string) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(
    async (action: () => Promise<unknown>): Promise<boolean> => {
      setBusy(true);
      setError(null);
      try {
        await action();
        return true;
      } catch (err) {
        setError(failureText(err));
        return false;
      } finally {
        setBusy(false);
      }
    },
    [failureText],
  );
  return { busy, error, setError, run };
}
