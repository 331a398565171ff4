// Serves the built interface with its demonstration backend on this computer only, for trying
// Quillmar in an ordinary browser: `npm run demo` (or `make demo` at the top) builds it first.
// PORT chooses the port (default 4173); Ctrl+C stops it.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { serveDist } from "../e2e/server.mjs";

// The build's own default (src/config.ts), unless the build was given another.
const DEMO_PASSWORD = process.env.VITE_DEMO_PASSWORD ?? "demo1234";

const dist = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "dist");
const server = await serveDist(dist, Number(process.env.PORT ?? 4173));
console.log(`Quillmar demo: ${server.url}/  (every demo vault's password: ${DEMO_PASSWORD})`);
