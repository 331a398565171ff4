import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Fonts stay files: the page's policy allows no data: sources.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    reportCompressedSize: false,
    // The npm packages bundled into the page, with their licences, for the Debian package's
    // copyright file; the window shell leaves Vite's .vite folder out of its embedded assets.
    license: { fileName: ".vite/licenses.json" },
    // The demonstration backend, loaded only in an ordinary browser, gets a folder of its own,
    // which the window shell leaves out of its embedded assets.
    rolldownOptions: {
      output: {
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.includes("/src/backend/demo/") ? "demo/[name]-[hash].js" : "assets/[name]-[hash].js",
      },
    },
  },
  test: {
    include: ["test/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});
