// A small static server for the built interface, on the loopback address only. Unknown paths
// get the entry document, as the window shell answers them.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

export async function serveDist(root, port = 0) {
  const base = path.resolve(root);
  const server = createServer(async (req, res) => {
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url ?? "/", "http://localhost").pathname);
    } catch {
      rel = "/";
    }
    let file = path.resolve(base, "." + path.posix.normalize(rel));
    if (!file.startsWith(base + path.sep) || rel.endsWith("/")) file = path.join(base, "index.html");
    let body;
    try {
      body = await readFile(file);
    } catch {
      file = path.join(base, "index.html");
      body = await readFile(file);
    }
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream", "Cache-Control": "no-store" });
    res.end(body);
  });
  await new Promise((resolve, reject) => server.once("error", reject).listen(port, "127.0.0.1", resolve));
  const bound = server.address().port;
  return { url: `http://127.0.0.1:${bound}`, close: () => new Promise((resolve) => server.close(resolve)) };
}
