/** The error line under a form or dialog action; nothing when there is no error. */
export function FormError({ error, className = 'text-sm' }: { error: string | null | undefined; className?: string }) {
  if (!error) return null;
  return (
    <p role="alert" className={`${className} text-danger`}>
      {error}
    </p>
  );
}
