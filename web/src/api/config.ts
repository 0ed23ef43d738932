// The central server's address is a setting of the build: set
// VITE_VANTORIA_AUTH_BASE when running `vite build` (test builds point it at
// the local test service); without it the service's own host is used.

const BUILT_IN_AUTH_BASE = 'https://central.vantoria.app';

declare global {
  interface ImportMetaEnv {
    readonly VITE_VANTORIA_AUTH_BASE?: string;
  }
}

const fromBuild = import.meta.env.VITE_VANTORIA_AUTH_BASE;

export const DEFAULT_AUTH_BASE: string =
  typeof fromBuild === 'string' && fromBuild.trim() !== '' ? fromBuild.trim() : BUILT_IN_AUTH_BASE;

/** `DEFAULT_AUTH_BASE` without trailing "/". */
export const AUTH_BASE: string = DEFAULT_AUTH_BASE.replace(/\/+$/, '');
