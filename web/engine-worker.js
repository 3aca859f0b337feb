// The page's engine in a Web Worker: Quillmarch's own run, built into WebAssembly
// (engine/quillmarch-engine.js), over the workbooks the user chose. The workbooks stay where
// the browser keeps them: the engine reads them in pieces, as it asks for them (WORKERFS), and
// each stamped copy goes back to the page as soon as it is saved. Nothing here uses the network.
//
// The page asks (postMessage) and the worker answers with the same id:
//   {type: "about"}                        -> {about}: the job's keys, fonts and sizes
//   {type: "settings", file}               -> {settings}: a settings file's job, as the command reads it
//   {type: "run", mode, workbooks, job, sheets, pictures}
//       mode "run", "dry-run" or "list"; workbooks [{name, file}] by the names the user knows;
//       job {key: value} as the window stores it; sheets the positions ("" for every sheet);
//       pictures {LH: {name, file}, ...}. While it runs: {event: kind, text} and, for each
//       saved workbook, {saved: output name, blob}; at the end {status}.
"use strict";

let engine = null;
let current = null;  // the request under way, whose events go to the page
let outputFolder = "";

// The engine with threads where the page may share memory with its workers (it names the
// worker "threads" then), else the one on a single thread.
const threads = self.name === "threads";
const script = threads ? "engine/quillmarch-engine-threads.js" : "engine/quillmarch-engine.js";
importScripts(script);

const loading = QuillmarchEngine({
  // Beside its script, in engine/; the threads' workers load the same script.
  locateFile: (name) => new URL(`engine/${name}`, self.location.href).href,
  mainScriptUrlOrBlob: new URL(script, self.location.href).href,
  onEngineEvent(kind, text) {
    if (!current) return;
    if (kind === "saved" && current.mode === "run") {
      postMessage({id: current.id, saved: text, blob: takeOutput(text)});
    }
    postMessage({id: current.id, event: kind, text});
  },
}).then((module) => {
  engine = module;
  guardReads(module.FS);
  return module;
});

// A File the user changed or removed since choosing it fails to read: the engine hears of an
// input/output error, as it would of a disk's, and reports the workbook.
function guardReads(FS) {
  const ops = FS.filesystems.WORKERFS.stream_ops;
  const read = ops.read;
  ops.read = function (...args) {
    try {
      return read.apply(this, args);
    } catch (e) {
      if (e instanceof FS.ErrnoError) throw e;
      throw new FS.ErrnoError(29);  // EIO
    }
  };
}

// The saved workbook's bytes as a Blob, taken out of the engine's memory: the file itself stays,
// empty, so that the run still knows it wrote it (a second workbook of the same name is refused
// rather than saved over it).
function takeOutput(path) {
  const FS = engine.FS;
  const node = FS.lookupPath(path).node;
  const blob = new Blob([node.contents.subarray(0, node.usedBytes)]);
  FS.filesystems.MEMFS.resizeFileStorage(node, 0);
  return blob;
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

// The run's folder: the workbooks under the names the user knows them by (each a link to the
// File, mounted read-only beside it), the pictures under /pictures, and an empty output
// folder whose name no workbook's path starts with.
function prepare(request) {
  const FS = engine.FS;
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
    FS.symlink(`/files/${k}/${w.name}`, w.name);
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
}

function run(request) {
  const call = (name, types, args) => engine.ccall(name, "number", types, args);
  prepare(request);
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
  if (request.mode === "list") return call("qm_list", [], []);
  return call("qm_run", ["number", "string", "string"], [request.mode === "dry-run" ? 1 : 0, request.sheets || "",
    outputFolder]);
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
      current = request;
      const status = run(request);
      current = null;
      postMessage({id: request.id, status, outputFolder});
    }
  } catch (e) {
    current = null;
    postMessage({id: request.id, failure: String(e && e.message ? e.message : e)});
  }
};
