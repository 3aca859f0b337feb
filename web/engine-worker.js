// The page's engine in a Web Worker: Quillmarch's own run, built into WebAssembly
// (engine/quillmarch-engine.js), over the workbooks the user chose. The workbooks stay where
// the browser keeps them: the engine reads them in pieces, as it asks for them (WORKERFS), and
// each stamped copy goes back to the page as soon as it is saved. Nothing here uses the network.
//
// The page asks (postMessage) and the worker answers with the same id:
//   {type: "about"}                        -> {about}: the job's keys, fonts and sizes
//   {type: "settings", file}               -> {settings}: a settings file's job, as the command reads it
//   {type: "run", mode, workbooks, job, sheets, pictures, passwords}
//       mode "run", "dry-run" or "list"; workbooks [{name, file}] by the names the user knows;
//       job {key: value} as the window stores it; sheets the positions ("" for every sheet);
//       pictures {LH: {name, file}, ...}; passwords the ones to try on protected workbooks. While it runs, {batch} of {event: kind, text} and,
//       for each saved workbook, {saved: output name, parts: its bytes in pieces}; at the end
//       {status}.
"use strict";

let engine = null;
let current = null;  // the request under way, whose events go to the page
let outputFolder = "";

importScripts("engine/quillmarch-engine.js");

const loading = QuillmarchEngine({
  // Beside its script, in engine/.
  locateFile: (name) => new URL(`engine/${name}`, self.location.href).href,
  onEngineEvent(kind, text) {
    if (!current) return;
    if (kind === "saved" && current.mode === "run") {
      const parts = takeOutput(text);
      send({saved: text, parts}, parts.map((part) => part.buffer));
    }
    send({event: kind, text});
  },
}).then((module) => {
  engine = module;
  guardReads(module.FS);
  storeOutputsInPieces(module.FS);
  return module;
});

// What the run says goes to the page in batches, one every few hundredths of a second while it
// runs (a message for each of the thousands of things a large batch says would cost the page
// more than the run), and the rest at its end.
let batch = [];
let transfers = [];
let sentAt = 0;

function send(message, transfer) {
  batch.push(message);
  if (transfer) transfers.push(...transfer);
  if (performance.now() - sentAt > 25) flush();
}

function flush() {
  if (batch.length) postMessage({id: current.id, batch}, transfers);
  batch = [];
  transfers = [];
  sentAt = performance.now();
}

// Reading a File costs a round trip to the browser's store of files each time, about a
// millisecond whatever the size, and the engine reads a large workbook in thousands of small
// pieces, and a small one more than once. So each read of a File fetches the whole 4 MB piece
// of it that it falls in (a small file whole), and the reads after it are served from the
// pieces fetched last, a few of them, whichever files they belong to. A read larger than a piece
// goes straight to the File. A File the user changed or removed since choosing it fails to read:
// the engine hears of an input/output error, as it would of a disk's, and reports the workbook.
const PIECE = 4 << 20;
const PIECES_KEPT = 4;
let pieces = [];  // {node, start, bytes}, the last fetched first

function guardReads(FS) {
  const ops = FS.filesystems.WORKERFS.stream_ops;
  const reader = new FileReaderSync();
  const fetch = (node, start, end) => {
    try {
      // A slice is a Blob of its own, which costs as much as the read: a file read whole takes none.
      const whole = start === 0 && end === node.contents.size;
      return new Uint8Array(reader.readAsArrayBuffer(whole ? node.contents : node.contents.slice(start, end)));
    } catch (e) {
      throw new FS.ErrnoError(29);  // EIO
    }
  };
  ops.read = function (stream, buffer, offset, length, position) {
    const node = stream.node;
    if (position >= node.size) return 0;
    length = Math.min(length, node.size - position);
    if (length > PIECE) {
      buffer.set(fetch(node, position, position + length), offset);
      return length;
    }
    for (let done = 0; done < length;) {
      const at = position + done;
      let piece = pieces.find((p) => p.node === node && at >= p.start && at < p.start + p.bytes.length);
      if (!piece) {
        const start = at - (at % PIECE);
        piece = {node, start, bytes: fetch(node, start, Math.min(node.size, start + PIECE))};
        pieces.unshift(piece);
        pieces.length = Math.min(pieces.length, PIECES_KEPT);
      }
      const from = at - piece.start;
      const n = Math.min(length - done, piece.bytes.length - from);
      buffer.set(piece.bytes.subarray(from, from + n), offset + done);
      done += n;
    }
    return length;
  };
}

// The files of the output folder are kept in pieces of 1 MB (the first grows to that size as
// files in memory do, doubling): a file in memory is otherwise one array, and a large workbook
// written into it a megabyte at a time would be copied into a larger one some thirty times,
// each copy leaving the last behind for the collector.
const OUTPUT_PIECE = 1 << 20;

function storeOutputsInPieces(FS) {
  const MEMFS = FS.filesystems.MEMFS;
  // The pieces that hold bytes up to `end`, zeros where nothing was written.
  const reserve = (node, end) => {
    if (end <= 0) return;
    const first = node.pieces[0];
    const firstSize = Math.min(end, OUTPUT_PIECE);
    if (!first || first.length < firstSize) {
      const grown = new Uint8Array(end > OUTPUT_PIECE ? OUTPUT_PIECE :
        Math.min(OUTPUT_PIECE, Math.max(firstSize, 2 * (first ? first.length : 0), 4096)));
      if (first) grown.set(first);
      node.pieces[0] = grown;
    }
    for (let k = node.pieces.length; k * OUTPUT_PIECE < end; k++) node.pieces.push(new Uint8Array(OUTPUT_PIECE));
  };
  // Calls `each(piece, from, at, n)` for the bytes [position, position + length): `n` of them
  // at `from` in the piece, at `at` from the start of the range.
  const across = (node, position, length, each) => {
    for (let at = 0; at < length;) {
      const k = Math.floor((position + at) / OUTPUT_PIECE);
      const from = (position + at) - k * OUTPUT_PIECE;
      const n = Math.min(length - at, OUTPUT_PIECE - from);
      each(node.pieces[k], from, at, n);
      at += n;
    }
  };
  const ops = {
    llseek: MEMFS.stream_ops.llseek,
    read(stream, buffer, offset, length, position) {
      const node = stream.node;
      length = Math.max(0, Math.min(length, node.usedBytes - position));
      across(node, position, length, (piece, from, at, n) => buffer.set(piece.subarray(from, from + n), offset + at));
      return length;
    },
    write(stream, buffer, offset, length, position) {
      const node = stream.node;
      reserve(node, position + length);
      across(node, position, length, (piece, from, at, n) => piece.set(buffer.subarray(offset + at, offset + at + n), from));
      node.usedBytes = Math.max(node.usedBytes, position + length);
      node.timestamp = Date.now();
      return length;
    },
  };
  const createNode = MEMFS.createNode;
  MEMFS.createNode = function (parent, name, mode, dev) {
    const node = createNode.call(this, parent, name, mode, dev);
    if (parent && parent.holdsOutputs && FS.isFile(node.mode)) {
      node.pieces = [];
      node.stream_ops = ops;
    }
    return node;
  };
  const resize = MEMFS.resizeFileStorage;
  MEMFS.resizeFileStorage = function (node, size) {
    if (!node.pieces) return resize.call(this, node, size);
    if (size < node.usedBytes) {
      node.pieces.length = Math.ceil(size / OUTPUT_PIECE);
      const last = node.pieces[node.pieces.length - 1];
      if (last) last.fill(0, size - (node.pieces.length - 1) * OUTPUT_PIECE);
    } else {
      reserve(node, size);
    }
    node.usedBytes = size;
  };
}

// The saved workbook's bytes, taken out of the engine's memory and handed to the page as they
// are, uncopied: the pieces of a large one, a small one in one array of its own size (a piece of
// a megabyte each would hold a thousand small workbooks in a gigabyte). The file itself stays,
// empty, so that the run still knows it wrote it (a second workbook of the same name is refused
// rather than saved over it).
function takeOutput(path) {
  const node = engine.FS.lookupPath(path).node;
  const size = node.usedBytes;
  let parts = node.pieces.map((piece, k) => piece.subarray(0, Math.min(piece.length, size - k * OUTPUT_PIECE)));
  node.pieces = [];
  node.usedBytes = 0;
  if (parts.length === 1 && parts[0].length < parts[0].buffer.byteLength) parts = [parts[0].slice()];
  return parts;
}

function removeTree(FS, path) {
  let stat;
  try {
    stat = FS.lstat(path);
  } catch (e) {
    return;
  }
  if (FS.isDir(stat.mode)) {
    for (const name of FS.readdir(path)) {
      if (name !== "." && name !== "..") removeTree(FS, path + "/" + name);
    }
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

function makeFolders(FS, path) {
  let at = "";
  for (const part of path.split("/").slice(0, -1)) {
    at += (at ? "/" : "") + part;
    try {
      FS.mkdir(at);
    } catch (e) {
      // there already
    }
  }
}

// Small workbooks are read before the run, many at once: a File read as the engine asks for it
// costs a round trip to the browser each time, about two milliseconds, which the reading of a
// small workbook by itself does not take, while reads made side by side cost a fraction of that
// each. Those of 4 MB or less are read so, in the order of the list, until 64 MB are read; the
// others are read as the engine asks. Returns the bytes by the workbook's number in the list.
const READ_BEFORE_EACH = 4 << 20;
const READ_BEFORE_IN_ALL = 64 << 20;

async function readSmallOnes(workbooks) {
  const chosen = [];
  let total = 0;
  workbooks.forEach((w, k) => {
    if (w.file.size <= READ_BEFORE_EACH && total + w.file.size <= READ_BEFORE_IN_ALL) {
      chosen.push(k);
      total += w.file.size;
    }
  });
  const read = new Map();
  for (let i = 0; i < chosen.length; i += 64) {
    const batch = chosen.slice(i, i + 64);
    const bytes = await Promise.all(batch.map((k) => workbooks[k].file.arrayBuffer().catch(() => null)));
    // One that cannot be read now is left to the engine, which reports it.
    batch.forEach((k, j) => bytes[j] && read.set(k, new Uint8Array(bytes[j])));
  }
  return read;
}

// The run's folder: the workbooks under the names the user knows them by, each its bytes read
// before the run or a link to its File (mounted read-only beside it), the pictures under
// /pictures, and an empty output folder whose name no workbook's path starts with.
function prepare(request, read) {
  const FS = engine.FS;
  pieces = [];
  FS.chdir("/");
  removeTree(FS, "/run");
  removeTree(FS, "/pictures");
  try {
    FS.unmount("/files");
  } catch (e) {
    // nothing mounted yet
  }
  removeTree(FS, "/files");
  FS.mkdir("/files");
  const blobs = request.workbooks.map((w, k) => ({name: `${k}/${w.name}`, data: w.file}));
  for (const [section, picture] of Object.entries(request.pictures || {})) {
    blobs.push({name: `pictures/${section}/${picture.name}`, data: picture.file});
  }
  FS.mount(FS.filesystems.WORKERFS, {blobs}, "/files");
  FS.mkdir("/run");
  FS.chdir("/run");
  request.workbooks.forEach((w, k) => {
    makeFolders(FS, w.name);
    if (read.has(k)) {
      const stream = FS.open(w.name, "w");
      stream.node.contents = read.get(k);
      stream.node.usedBytes = read.get(k).length;
      FS.close(stream);
    } else {
      FS.symlink(`/files/${k}/${w.name}`, w.name);
    }
  });
  FS.mkdir("/pictures");
  for (const [section, picture] of Object.entries(request.pictures || {})) {
    FS.mkdir(`/pictures/${section}`);
    FS.symlink(`/files/pictures/${section}/${picture.name}`, `/pictures/${section}/${picture.name}`);
  }
  const tops = new Set(request.workbooks.map((w) => w.name.split("/")[0]));
  outputFolder = "stamped";
  for (let n = 2; tops.has(outputFolder); n++) outputFolder = `stamped-${n}`;
  FS.mkdir(outputFolder);
  FS.lookupPath(outputFolder).node.holdsOutputs = true;
}

function run(request, read) {
  const call = (name, types, args) => engine.ccall(name, "number", types, args);
  prepare(request, read);
  engine.ccall("qm_job_clear", null, [], []);
  for (const [key, value] of Object.entries(request.job)) {
    engine.ccall("qm_job_set", null, ["string", "string"], [key, String(value)]);
  }
  for (const [section, picture] of Object.entries(request.pictures || {})) {
    const key = request.pictureKeys[section];
    if (key) engine.ccall("qm_job_set", null, ["string", "string"], [key, `/pictures/${section}/${picture.name}`]);
  }
  engine.ccall("qm_files_clear", null, [], []);
  for (const w of request.workbooks) engine.ccall("qm_files_add", null, ["string"], [w.name]);
  // The passwords stay in the engine for this request alone.
  engine.ccall("qm_passwords_clear", null, [], []);
  for (const password of request.passwords || []) engine.ccall("qm_passwords_add", null, ["string"], [password]);
  try {
    if (request.mode === "list") return call("qm_list", [], []);
    return call("qm_run", ["number", "string", "string"], [request.mode === "dry-run" ? 1 : 0, request.sheets || "",
      outputFolder]);
  } finally {
    engine.ccall("qm_passwords_clear", null, [], []);
  }
}

function readSettings(file) {
  const FS = engine.FS;
  const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file));
  FS.writeFile("/settings.ini", bytes);
  try {
    return JSON.parse(engine.ccall("qm_read_settings", "string", ["string"], ["/settings.ini"]));
  } finally {
    FS.unlink("/settings.ini");
  }
}

onmessage = async (message) => {
  const request = message.data;
  try {
    await loading;
    if (request.type === "about") {
      postMessage({id: request.id, about: JSON.parse(engine.ccall("qm_about", "string", [], []))});
    } else if (request.type === "settings") {
      postMessage({id: request.id, settings: readSettings(request.file)});
    } else if (request.type === "run") {
      const read = await readSmallOnes(request.workbooks);
      current = request;
      sentAt = performance.now();
      const status = run(request, read);
      flush();
      current = null;
      postMessage({id: request.id, status, outputFolder});
    }
  } catch (e) {
    if (current) flush();
    current = null;
    postMessage({id: request.id, failure: String(e && e.message ? e.message : e)});
  }
};
