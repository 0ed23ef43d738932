// Placeholder for the sign-in gate and main layout.
export default function HomePage() {
  return (
    <main className="flex h-full flex-col items-center justify-center gap-3 p-6" data-testid="home-page">
      <img src="./Vantoria.png" alt="Vantoria" width={96} height={96} className="drop-shadow-lg" />
      <h1 className="text-3xl font-semibold tracking-tight">Vantoria</h1>
      <p className="text-gray-400">A cozy self-hosted chat application</p>
    </main>
  );
}
