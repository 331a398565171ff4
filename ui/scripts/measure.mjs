// Bundle size of the built interface (each file raw, gzip and brotli, and the total) and the time
// to first render in headless Chromium (median of several cold loads). Needs ui/dist.
import { readdir, readFile, stat } from "node:fs/promises";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import { launchChromium } from "../e2e/browser.mjs";
import { serveDist } from "../e2e/server.mjs";

const dist = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "dist");
const LOADS = Number(process.env.MEASURE_LOADS ?? 9);

async function files(dir, prefix = "") {
  const out = [];
  for (const name of (await readdir(dir)).sort()) {
    const full = path.join(dir, name);
    if ((await stat(full)).isDirectory()) out.push(...(await files(full, `${prefix}${name}/`)));
    else out.push({ name: `${prefix}${name}`, full });
  }
  return out;
}

const pad = (v, n) => String(v).padStart(n);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

if (!existsSync(path.join(dist, "index.html"))) {
  console.error(`no built interface in ${dist}: run npm run build first`);
  process.exit(1);
}
const rows = [];
for (const f of await files(dist)) {
  const bytes = await readFile(f.full);
  rows.push({
    name: f.name,
    raw: bytes.length,
    gzip: gzipSync(bytes, { level: 9 }).length,
    brotli: brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    }).length,
  });
}
const width = Math.max(...rows.map((r) => r.name.length), 5);
console.log(`${"file".padEnd(width)}  ${pad("raw", 9)}  ${pad("gzip", 9)}  ${pad("brotli", 9)}`);
for (const r of rows) console.log(`${r.name.padEnd(width)}  ${pad(r.raw, 9)}  ${pad(r.gzip, 9)}  ${pad(r.brotli, 9)}`);
const sum = (k) => rows.reduce((n, r) => n + r[k], 0);
console.log(`${`total (${rows.length} files)`.padEnd(width)}  ${pad(sum("raw"), 9)}  ${pad(sum("gzip"), 9)}  ${pad(sum("brotli"), 9)}`);

// First render: from navigation start to the first content drawn into #root, and the first
// contentful paint, each load in a fresh context (no cache).
const server = await serveDist(dist);
const browser = await launchChromium();
const renders = [];
const paints = [];
for (let i = 0; i < LOADS; i++) {
  const context = await browser.newContext({ locale: "pt-PT" });
  const page = await context.newPage();
  await page.addInitScript(() => {
    new MutationObserver((_, obs) => {
      const root = document.getElementById("root");
      if (root && root.childElementCount > 0) {
        window.__firstRender = performance.now();
        obs.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(server.url + "/");
  await page.waitForFunction(() => window.__firstRender !== undefined);
  await page.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0);
  const [render, fcp] = await page.evaluate(() => [
    window.__firstRender,
    performance.getEntriesByName("first-contentful-paint")[0].startTime,
  ]);
  renders.push(render);
  paints.push(fcp);
  await context.close();
}
await browser.close();
await server.close();
const ms = (xs) => xs.map((x) => x.toFixed(1)).join(", ");
console.log(`\nfirst render into #root, ${LOADS} loads: median ${median(renders).toFixed(1)} ms (${ms(renders)})`);
console.log(`first contentful paint, ${LOADS} loads: median ${median(paints).toFixed(1)} ms (${ms(paints)})`);
