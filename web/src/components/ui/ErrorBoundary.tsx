import { Component, type ErrorInfo, type ReactNode } from 'react';

export interface ErrorBoundaryProps {
  /** What is drawn in place of a subtree that failed to render; `retry` draws it again. */
  fallback: ReactNode | ((retry: () => void) => ReactNode);
  /** Names the subtree in the log line. */
  label: string;
  /** A change of this key draws the subtree again (a new message record, another realm). */
  resetKey?: unknown;
  children?: ReactNode;
}

interface State {
  failed: boolean;
  key: unknown;
}

/** Keeps a failure to render one part of the view to that part: it shows `fallback`, the rest stays usable. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { failed: false, key: this.props.resetKey };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: State): Partial<State> | null {
    return Object.is(props.resetKey, state.key) ? null : { failed: false, key: props.resetKey };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.warn(`[${this.props.label}] could not be drawn`, error, info.componentStack);
  }

  private retry = () => this.setState({ failed: false });

  render() {
    if (!this.state.failed) return this.props.children;
    const { fallback } = this.props;
    return typeof fallback === 'function' ? fallback(this.retry) : fallback;
  }
}
