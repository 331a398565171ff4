import { defineConfig } from "vite";

// The script interface that the window shell injects into our pages, built apart from the
// interface into one classic script, dist/shell/script-interface.js, which the shell embeds
// beside the interface's files (it is not one of the page's assets).
export default defineConfig({
  publicDir: false,
  build: {
    outDir: "dist/shell",
    emptyOutDir: true,
    target: "es2022",
    minify: true,
    reportCompressedSize: false,
    lib: {
      entry: "src/injected/main.ts",
      formats: ["iife"],
      // Required for the format; the entry exports nothing, so no global of this name is made.
      name: "quillmarScriptInterface",
      fileName: () => "script-interface.js",
    },
    // The whole script in strict mode, as the page's own modules are.
    rolldownOptions: { output: { banner: '"use strict";' } },
  },
});
