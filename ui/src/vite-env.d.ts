/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_CHROME_EXTENSION_ID?: string;
  readonly VITE_DEMO_PASSWORD?: string;
}
