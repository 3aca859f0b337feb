// The page's folder served on the loopback for the browser tests, and the browser's one way
// out: Chromium is started with this server as its proxy for every address, the loopback
// included, so every request the page or its worker makes, wherever it is meant to go, comes
// here and is recorded. Requests for the page's own address are answered from the folder;
// any other is refused.

//   node tests/web/serve.mjs FOLDER   serves FOLDER until stopped, its address on standard output
//                                     (for bench/run)

import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {pathToFileURL} from "node:url";

const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".json": "application/json", ".png": "image/png", ".svg": "image/svg+xml",
};

// Serves `folder` on 127.0.0.1 (a free port).
export async function serve(folder) {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    let url;
    try {
      url = new URL(request.url, `http://${request.headers.host}`);
    } catch (e) {
      response.writeHead(400).end();
      return;
    }
    if (url.host !== `127.0.0.1:${server.address().port}`) {
      response.writeHead(403).end();
      return;
    }
    const relative = decodeURIComponent(url.pathname).replace(/^\/+/, "") || "index.html";
    const file = path.resolve(folder, relative);
    if (!file.startsWith(path.resolve(folder) + path.sep) || !fs.statSync(file, {throwIfNoEntry: false})?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    const headers = {"Content-Type": types[path.extname(file)] || "application/octet-stream", "Cache-Control": "no-store"};
    response.writeHead(200, headers);
    fs.createReadStream(file).pipe(response);
  });
  // A tunnel asked for (https, websockets) is recorded and refused.
  server.on("connect", (request, socket) => {
    requests.push(`CONNECT ${request.url}`);
    socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  return {
    url: `http://127.0.0.1:${port}/`,
    // Chromium's switches that send all of its traffic here.
    proxyArgs: [`--proxy-server=http://127.0.0.1:${port}`, "--proxy-bypass-list=<-loopback>"],
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

if (process.argv[1] && import.meta.url === pathToFileURL(fs.realpathSync(process.argv[1])).href) {
  const served = await serve(process.argv[2] || ".");
  console.log(served.url);
}
