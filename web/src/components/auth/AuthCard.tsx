import type { ReactNode } from 'react';

/** The frame every sign-in page shares: the logo, a title and the page's content. */
export function AuthCard({ title, subtitle, children }: { title?: string; subtitle?: string; children: ReactNode }) {
  return (
    <main className="flex min-h-full items-center justify-center p-6">
      <div className="flex w-full max-w-md flex-col gap-4 rounded-lg bg-bg-sidebar p-8 shadow-xl">
        <img src="./Vantoria.png" alt="Vantoria" width={64} height={64} className="mx-auto" />
        {title && <h1 className="text-center text-2xl font-semibold text-text-primary">{title}</h1>}
        {subtitle && <p className="text-center text-sm text-text-secondary">{subtitle}</p>}
        {children}
      </div>
    </main>
  );
}

export function FormError({ text }: { text: string | null }) {
  return text ? (
    <p role="alert" className="rounded bg-danger/10 px-3 py-2 text-sm text-danger">
      {text}
    </p>
  ) : null;
}
