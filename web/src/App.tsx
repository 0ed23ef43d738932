import { lazy, Suspense } from 'react';
import { Route, Routes } from 'react-router';
import HomePage from './pages/HomePage';

const InvitePage = lazy(() => import('./pages/InvitePage'));

export default function App() {
  return (
    <Routes>
      <Route
        path="/invite/:code"
        element={
          <Suspense fallback={null}>
            <InvitePage />
          </Suspense>
        }
      />
      <Route path="*" element={<HomePage />} />
    </Routes>
  );
}
