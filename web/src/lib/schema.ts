import * as v from 'valibot';

/** A server reply or stored record that does not have the shape its reader needs. */
export class ShapeError extends Error {
  constructor(
    readonly what: string,
    readonly issues: string,
  ) {
    super(`${what}: unexpected data (${issues})`);
    this.name = 'ShapeError';
  }
}

/**
 * Reads a reply of the central server or a realm through its schema. A reply that does not fit is a clear error of
 * that call (a `ShapeError` naming `what`), never a half-read object.
 */
export function parseReply<S extends v.GenericSchema>(schema: S, value: unknown, what: string): v.InferOutput<S> {
  const result = v.safeParse(schema, value);
  if (result.success) return result.output;
  throw new ShapeError(what, v.summarize(result.issues));
}

/** Reads a stored record through its schema; a record that does not fit reads as `fallback`. */
export function readStored<S extends v.GenericSchema>(
  schema: S,
  value: unknown,
  fallback: v.InferOutput<S>,
): v.InferOutput<S> {
  const result = v.safeParse(schema, value);
  return result.success ? result.output : fallback;
}
