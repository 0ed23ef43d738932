import { useEffect, useState } from 'react';
import { Button } from '../ui';
import { applyImportStatus, dismissNotice, takePendingNotice, type ImportView } from './templateImport';
import { layoutServices } from './services';

export function TemplateImportBanner() {
  const [view, setView] = useState<ImportView>(() => ({ card: null, notice: takePendingNotice() }));

  useEffect(
    () =>
      layoutServices().onRealmEvent('server:import:status', (payload) =>
        setView((v) =>
          applyImportStatus(v, payload, {
            reload: () => window.location.reload(),
            alert: (text) => window.alert(text),
            schedule: (fn, ms) => void setTimeout(fn, ms),
          }),
        ),
      ),
    [],
  );

  return (
    <>
      {view.card !== null && (
        <div className="fixed inset-0 z-[70] flex items-center justify-center bg-black/70 p-4" role="alertdialog" data-testid="template-import-card">
          <div className="max-w-md rounded-lg bg-bg-elevated p-6 text-center shadow-xl">
            <h2 className="text-lg font-semibold">Template Import in Progress</h2>
            <p className="mt-2 text-text-secondary">{view.card}</p>
            <p className="mt-2 text-sm text-text-hint">Please wait... This may take a few moments.</p>
          </div>
        </div>
      )}
      {view.notice && (
        <div className="fixed bottom-4 left-1/2 z-[65] flex -translate-x-1/2 items-center gap-3 rounded-lg bg-bg-elevated px-4 py-3 shadow-xl" data-testid="template-import-notice">
          <span>🎉 This server was recently rebuilt from a template. Welcome to your new realm!</span>
          <Button
            size="sm"
            onClick={() => {
              dismissNotice();
              setView((v) => ({ ...v, notice: false }));
            }}
          >
            Thanks for Info
          </Button>
        </div>
      )}
    </>
  );
}
