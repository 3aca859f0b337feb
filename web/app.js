// Quillmarch in the browser: the window's job in a page. The engine and the run are the
// program's own (engine-worker.js); this script keeps the job, the list of workbooks and the
// outputs, and shows what the run says in its own words.

import {Engine} from "./engine-client.js";
import {fromDrop, fromFileInput, fromFolderInput} from "./files.js";
import {loadJob, saveJob, loadPictures, savePicture, iniText} from "./job-store.js";
import {makeZip} from "./zip.js";

const $ = (id) => document.getElementById(id);
const engine = new Engine();
let about = null;
let job = null;             // {values: {key: text}, sheets: "all" | "listed", slot: shown tab}
let pictures = {};          // section -> {name, file}
let workbooks = [];         // [{name, file}]
let outputs = new Map();    // file name -> {parts, source}, from the last run (its bytes in pieces)
let busy = false;
let localFonts = [];

function setState(state) {
  document.body.dataset.state = state;
}

function formatSize(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1 << 20) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1 << 20)).toFixed(1)} MB`;
}

function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === "class") e.className = value;
    else if (name.startsWith("on")) e.addEventListener(name.slice(2), value);
    else if (value !== undefined && value !== null && value !== false) e.setAttribute(name, value === true ? "" : value);
  }
  for (const child of children.flat()) {
    if (child !== null && child !== undefined) e.append(child);
  }
  return e;
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = element("a", {href: url, download: name});
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- The list of workbooks

// Adds workbooks to the list. A file already listed under the same name is not listed again;
// another file under a name already taken (two folders' "a.xlsx") gets a numbered folder of
// its own, and the run then refuses to save it over the first, as it refuses any second
// workbook of one name.
function addWorkbooks(found) {
  for (const w of found) {
    const same = workbooks.find((o) => o.name === w.name);
    if (same && same.file.size === w.file.size && same.file.lastModified === w.file.lastModified) continue;
    let name = w.name;
    for (let n = 2; workbooks.some((o) => o.name === name); n++) name = `${n}/${w.name}`;
    workbooks.push({name, file: w.file});
  }
  showWorkbooks();
}

function showWorkbooks() {
  const body = $("file-list").tBodies[0];
  body.replaceChildren(...workbooks.map((w, k) => element("tr", {},
    element("td", {title: w.name}, w.name),
    element("td", {class: "number"}, formatSize(w.file.size)),
    element("td", {}, element("button", {type: "button", class: "remove", title: `Remove ${w.name} from the list`,
      onclick: () => { workbooks.splice(k, 1); showWorkbooks(); }}, "×")))));
  $("drop-hint").hidden = workbooks.length > 0;
}

function bindWorkbooks() {
  $("add-files").addEventListener("change", (e) => {
    addWorkbooks(fromFileInput(e.target.files));
    e.target.value = "";
  });
  $("add-folder").addEventListener("change", (e) => {
    addWorkbooks(fromFolderInput(e.target.files, $("folder-pattern").value || "*"));
    e.target.value = "";
  });
  $("clear-list").addEventListener("click", () => {
    workbooks = [];
    showWorkbooks();
  });
  const drop = $("drop");
  drop.addEventListener("dragover", (e) => {
    e.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", async (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    addWorkbooks(await fromDrop(e.dataTransfer, $("folder-pattern").value || "*"));
  });
  // A file dropped anywhere else would make the browser open it in place of the page.
  window.addEventListener("dragover", (e) => e.preventDefault());
  window.addEventListener("drop", (e) => e.preventDefault());
}

// ---- The job

function value(key, fallback) {
  return Object.hasOwn(job.values, key) ? job.values[key] : fallback;
}

function setValue(key, text) {
  job.values[key] = text;
  saveJob(job);
}

// The window stores an option as "True" or "False", and reads a number too (0 is false).
function isTrue(text) {
  const t = String(text).trim();
  if (/^true$/i.test(t)) return true;
  if (/^false$/i.test(t)) return false;
  const n = Number(t);
  return t !== "" && !Number.isNaN(n) && n !== 0;
}

function fontOptions(select, current) {
  const names = [...new Set([...localFonts, ...about.fontNames])];
  if (current && !names.includes(current)) names.unshift(current);
  select.replaceChildren(...names.map((n) => element("option", {value: n, selected: n === current}, n)));
}

function buildSlots() {
  const tabs = $("slot-tabs");
  const pages = $("slot-pages");
  const sizes = element("datalist", {id: "font-sizes"}, about.fontSizes.map((s) => element("option", {value: s})));
  pages.append(sizes);
  about.slots.forEach((slot, k) => {
    const id = `slot-${slot.section}`;
    const footer = /Footer/.test(slot.caption);
    const tab = element("button", {type: "button", role: "tab", id: `tab-${slot.section}`, "aria-controls": id,
      onclick: () => showSlot(k)}, slot.caption);
    tabs.append(tab);
    const append = element("input", {type: "radio", name: `mode-${slot.section}`, value: "append"});
    const clear = element("input", {type: "radio", name: `mode-${slot.section}`, value: "clear"});
    const appendOn = isTrue(value(slot.append, "True"));
    append.checked = appendOn;
    clear.checked = !appendOn;
    const setMode = () => {
      job.values[slot.append] = append.checked ? "True" : "False";
      setValue(slot.clear, append.checked ? "False" : "True");
    };
    append.addEventListener("change", setMode);
    clear.addEventListener("change", setMode);
    const text = element("textarea", {id: `text-${slot.section}`, rows: 3, spellcheck: "false",
      "aria-label": `${slot.caption} text`});
    text.value = value(slot.text, about.defaults.text);
    text.addEventListener("input", () => setValue(slot.text, text.value));
    const fontName = element("select", {id: `font-${slot.section}`, "aria-label": `${slot.caption} font`});
    fontOptions(fontName, value(slot.fontName, about.defaults.fontName));
    fontName.addEventListener("change", () => setValue(slot.fontName, fontName.value));
    const fontSize = element("input", {id: `size-${slot.section}`, type: "text", list: "font-sizes", size: 5,
      "aria-label": `${slot.caption} font size`});
    fontSize.value = value(slot.fontSize, about.defaults.fontSize);
    fontSize.addEventListener("input", () => setValue(slot.fontSize, fontSize.value));
    const pictureName = element("span", {class: "picture-name", id: `picture-name-${slot.section}`});
    const pictureInput = element("input", {type: "file", accept: "image/png,image/jpeg,.png,.jpg,.jpeg",
      id: `picture-${slot.section}`});
    const removePicture = element("button", {type: "button", id: `remove-picture-${slot.section}`}, "Remove Picture");
    pictureInput.addEventListener("change", async () => {
      const file = pictureInput.files[0];
      pictureInput.value = "";
      if (!file) return;
      pictures[slot.section] = {name: file.name, file};
      await savePicture(slot.section, pictures[slot.section]);
      showPicture(slot);
    });
    removePicture.addEventListener("click", async () => {
      delete pictures[slot.section];
      await savePicture(slot.section, null);
      showPicture(slot);
    });
    const page = element("fieldset", {id, role: "tabpanel", class: "slot", "aria-labelledby": tab.id},
      element("legend", {}, slot.caption, " ", pictureName),
      element("div", {class: "modes"},
        element("label", {}, append, ` Append this to existing ${footer ? "footer" : "header"}`),
        element("label", {}, clear, ` Clear existing ${footer ? "footer" : "header"} and use this`)),
      text,
      element("div", {class: "fonts"},
        element("label", {}, "Font Style: ", fontName),
        element("label", {}, "Font Size: ", fontSize)),
      element("div", {class: "picture"},
        element("label", {class: "button"}, "Picture for This Section…", pictureInput), removePicture));
    pages.append(page);
    showPicture(slot);
  });
  showSlot(Number(job.slot) || 0);
  $("codes-help").textContent = about.codesHelp.replace(/\r\n/g, "\n");
}

function showPicture(slot) {
  const picture = pictures[slot.section];
  $(`picture-name-${slot.section}`).textContent = picture ? `(picture: ${picture.name})` : "";
  $(`remove-picture-${slot.section}`).disabled = !picture;
}

function showSlot(k) {
  about.slots.forEach((slot, i) => {
    $(`slot-${slot.section}`).hidden = i !== k;
    $(`tab-${slot.section}`).setAttribute("aria-selected", i === k ? "true" : "false");
  });
  job.slot = k;
  saveJob(job);
}

function bindOptions() {
  const list = $("sheet-list");
  list.value = value(about.sheetListKey, about.defaults.sheetList);
  list.addEventListener("input", () => setValue(about.sheetListKey, list.value));
  for (const radio of document.querySelectorAll("input[name=sheets]")) {
    radio.checked = radio.value === (job.sheets || "all");
    radio.addEventListener("change", () => {
      job.sheets = radio.value;
      saveJob(job);
    });
  }
  const everyPage = $("every-page");
  everyPage.checked = isTrue(value(about.everyPageKey, "False"));
  everyPage.addEventListener("change", () => setValue(about.everyPageKey, everyPage.checked ? "True" : "False"));
}

// Puts the job's values back into the controls (after a settings file was opened).
function refreshControls() {
  $("slot-tabs").replaceChildren();
  $("slot-pages").replaceChildren();
  buildSlots();
  $("sheet-list").value = value(about.sheetListKey, about.defaults.sheetList);
  $("every-page").checked = isTrue(value(about.everyPageKey, "False"));
}

function showProblem(sentence) {
  const p = $("job-problem");
  p.textContent = sentence || "";
  p.hidden = !sentence;
}

function bindSettingsFiles() {
  $("open-settings").addEventListener("change", async (e) => {
    const file = e.target.files[0];
    e.target.value = "";
    if (!file) return;
    const read = await engine.readSettings(file);
    if (!read.values) {
      showProblem(read.refused);
      document.body.dataset.settings = file.name;
      return;
    }
    // The job of the file, as the command reads it; its output folder and pictures name
    // places on the machine it was written on, which the page cannot reach.
    const values = {};
    const pictureKeys = new Set(about.slots.flatMap((s) => [s.picture]));
    for (const [key, text] of Object.entries(read.values)) {
      if (key !== "Text8" && !pictureKeys.has(key)) values[key] = text;
    }
    job.values = values;
    saveJob(job);
    refreshControls();
    showProblem(read.refused);
    document.body.dataset.settings = file.name;
  });
  $("save-settings").addEventListener("click", () => {
    download(new Blob([iniText(job.values)], {type: "text/plain"}), "Varnhold.ini");
  });
  if (typeof window.queryLocalFonts === "function") {
    $("local-fonts").hidden = false;
    $("local-fonts").addEventListener("click", async () => {
      try {
        const fonts = await window.queryLocalFonts();
        localFonts = [...new Set(fonts.map((f) => f.family))].sort((a, b) => a.localeCompare(b));
        for (const slot of about.slots) fontOptions($(`font-${slot.section}`), value(slot.fontName, about.defaults.fontName));
      } catch (e) {
        showProblem(`The browser did not give the page this computer's fonts: ${e.message}`);
      }
    });
  }
}

// ---- Runs

function request(mode) {
  const pictureKeys = {};
  for (const slot of about.slots) pictureKeys[slot.section] = slot.picture;
  // A picture key of the file's own never reaches the engine: only the pictures chosen here.
  const values = {...job.values};
  for (const slot of about.slots) delete values[slot.picture];
  return {
    mode,
    workbooks,
    job: values,
    sheets: job.sheets === "listed" ? $("sheet-list").value : "",
    pictures,
    pictureKeys,
    // Never stored: the password is asked for again on the next visit.
    passwords: $("password").value ? [$("password").value] : [],
  };
}

// What a run shows goes onto the page once a frame: a batch of small workbooks says far more
// in a second than a screen shows, and laying the page out for each would take longer than the
// run. showNow() puts what waits there at once (at the run's end).
const shown = {percent: null, text: null, rows: []};
let frame = 0;

function showNow() {
  if (frame) cancelAnimationFrame(frame);
  frame = 0;
  if (shown.percent !== null) {
    $("progress-bar").style.width = `${Math.max(0, Math.min(100, shown.percent))}%`;
    $("progress").setAttribute("aria-valuenow", String(Math.round(shown.percent)));
  }
  if (shown.text !== null) $("progress-text").textContent = shown.text;
  const bodies = new Map();
  for (const [body, row] of shown.rows) {
    if (!bodies.has(body)) bodies.set(body, document.createDocumentFragment());
    bodies.get(body).append(row);
  }
  for (const [body, rows] of bodies) body.append(rows);
  shown.percent = shown.text = null;
  shown.rows = [];
}

function showSoon() {
  if (!frame) frame = requestAnimationFrame(showNow);
}

function setProgress(percent, text) {
  if (percent !== null) shown.percent = percent;
  if (text !== null) shown.text = text;
  showSoon();
}

function appendRow(body, row) {
  shown.rows.push([body, row]);
  showSoon();
}

const outcomeWords = {
  "saved": "saved", "saved-with-reports": "saved with reports", "not-saved": "not saved",
  "not-opened": "not opened", "not-read": "not read", "would-save": "would be saved",
  "would-save-with-reports": "would be saved, with reports", "would-not-save": "would not be saved",
};

// A workbook's row of the report, from its line of the run's JSON lines (kept on the row).
function reportRow(number, line) {
  const row = JSON.parse(line);
  const name = (path) => (path ? path.split("/").pop() : "");
  return element("tr", {class: row.outcome, "data-json": line},
    element("td", {class: "number"}, String(number)),
    element("td", {title: row.file || ""}, row.file || ""),
    element("td", {}, outcomeWords[row.outcome] || row.outcome),
    element("td", {}, name(row.output)),
    element("td", {}, row.reports.length ? element("ul", {}, row.reports.map((r) => element("li", {}, r))) : ""));
}

function setBusy(on) {
  busy = on;
  for (const id of ["show-listing", "preview", "stamp", "add-files", "add-folder", "clear-list", "open-settings"]) {
    $(id).disabled = on;
  }
  setState(on ? "running" : "idle");
}

async function runJob(mode, onEvent, onSaved) {
  showProblem("");
  $("summary").textContent = "";
  setProgress(0, "Progress Bar");
  setBusy(true);
  const started = performance.now();
  try {
    const answer = await engine.run(request(mode), {onEvent: (kind, text) => {
      if (kind === "progress") setProgress(Number(text), null);
      else if (kind === "progress-text") setProgress(null, text);
      else if (kind === "refused") showProblem(text);
      else if (kind === "summary") $("summary").textContent = text;
      else onEvent(kind, text);
    }, onSaved});
    document.body.dataset.seconds = ((performance.now() - started) / 1000).toFixed(3);
    return answer;
  } catch (e) {
    showProblem(e.message);
    return null;
  } finally {
    setProgress(0, "Progress Bar");
    showNow();
    setBusy(false);
  }
}

function hideViews() {
  for (const id of ["listing", "preview-view", "report", "outputs"]) $(id).hidden = true;
}

async function stamp() {
  if (busy) return;
  hideViews();
  outputs = new Map();
  const body = $("report-table").tBodies[0];
  body.replaceChildren();
  $("report").hidden = false;
  $("count-line").textContent = "";
  $("save-result").textContent = "";
  let rows = 0;
  await runJob("run", (kind, text) => {
    if (kind === "row") {
      const row = JSON.parse(text);
      appendRow(body, reportRow(++rows, text));
      if (row.output) outputs.get(row.output.split("/").pop()).source = row.file;
    } else if (kind === "count-line") {
      $("count-line").textContent = text;
    }
  }, (output, parts) => {
    outputs.set(output.split("/").pop(), {parts, source: null});
  });
  $("outputs").hidden = outputs.size === 0;
  $("save-folder").hidden = typeof window.showDirectoryPicker !== "function";
}

async function preview() {
  if (busy) return;
  hideViews();
  const body = $("preview-body");
  body.replaceChildren();
  $("preview-view").hidden = false;
  const texts = [];
  const rows = element("table", {class: "rows"}, element("thead", {}, element("tr", {},
    element("th", {class: "number"}, "#"), element("th", {}, "File"), element("th", {}, "Outcome"),
    element("th", {}, "Would be saved as"), element("th", {}, "Reports"))), element("tbody"));
  let count = 0;
  await runJob("dry-run", (kind, text) => {
    if (kind === "dry-run") body.append(previewWorkbook(JSON.parse(text)));
    else if (kind === "dry-run-text") texts.push(text);
    else if (kind === "row") appendRow(rows.tBodies[0], reportRow(++count, text));
  });
  body.prepend(element("div", {class: "scroll"}, rows));
  body.append(element("details", {}, element("summary", {}, "As text"),
    element("pre", {id: "dry-run-text"}, texts.join(""))));
}

function previewWorkbook(record) {
  const where = (page) => (page === "first" ? " (first page)" : page === "even" ? " (even pages)" : "");
  return element("div", {class: "preview-workbook"},
    element("h4", {}, record.source, " → ", record.output.split("/").pop()),
    record.sheets.map((sheet) => element("div", {class: "preview-sheet"},
      element("h5", {}, `Worksheet ${sheet.position}: ${sheet.name}`),
      element("table", {class: "sections"},
        element("thead", {}, element("tr", {}, element("th", {}, "Section"), element("th", {}, "Before"),
          element("th", {}, "After"))),
        element("tbody", {}, sheet.sections.map((s) => element("tr", {class: s.changed ? "changed" : "unchanged"},
          element("td", {}, s.part + where(s.page)),
          element("td", {}, s.before === null ? "(not readable)" : s.before),
          element("td", {}, s.after, s.picture === null ? "" : s.picture === "" ? " (picture removed)" : ` (picture: ${s.picture})`,
            s.problems.length ? element("ul", {class: "problems"},
              s.problems.map((p) => element("li", {}, `will not print as typed: ${p}`))) : ""))))),
      sheet.missedPages ? element("p", {class: "note"}, `This worksheet prints other texts on ${sheet.missedPages}, ` +
        "where the stamp will not show (Also stamp first and even pages stamps them too).") : "")));
}

let listingCsv = "";

async function showListing() {
  if (busy) return;
  hideViews();
  $("listing").hidden = false;
  const table = $("listing-table");
  table.tHead.replaceChildren();
  table.tBodies[0].replaceChildren();
  let columns = null;
  const unread = [];
  await runJob("list", (kind, text) => {
    if (kind === "listed") {
      for (const sheet of JSON.parse(text)) {
        if (!columns) {
          columns = Object.keys(sheet);
          table.tHead.append(element("tr", {}, columns.map((c) => element("th", {}, c))));
        }
        table.tBodies[0].append(element("tr", {}, columns.map((c) => element("td", {},
          sheet[c] === null ? "" : typeof sheet[c] === "boolean" ? String(sheet[c]) : String(sheet[c])))));
      }
    } else if (kind === "unread") {
      unread.push(JSON.parse(text));
    } else if (kind === "listing-csv") {
      listingCsv = text;
    }
  });
  for (const [file, sentence] of unread) {
    table.tBodies[0].append(element("tr", {class: "unread"}, element("td", {}, file),
      element("td", {colspan: columns ? columns.length - 1 : 1}, sentence)));
  }
}

// Into a folder the user picks (where the browser lets a page write files). A file there of an
// output's name is replaced, unless it is another workbook of the list: a workbook is saved
// over its own source only when the user picked the folder it came from.
async function saveIntoFolder() {
  let folder;
  try {
    folder = await window.showDirectoryPicker({mode: "readwrite"});
  } catch (e) {
    return;  // the user closed the picker
  }
  const saved = [];
  const refused = [];
  for (const [name, {parts, source}] of outputs) {
    const blob = new Blob(parts);
    let existing = null;
    try {
      existing = await (await folder.getFileHandle(name)).getFile();
    } catch (e) {
      existing = null;
    }
    if (existing) {
      // The browser does not say where a chosen file lies: a file of the same name, size and
      // time is taken for the listed one.
      const listed = workbooks.filter((w) => w.file.name === existing.name && w.file.size === existing.size &&
        w.file.lastModified === existing.lastModified);
      if (listed.length && !listed.some((w) => w.name === source)) {
        refused.push(`"${name}" is not saved there: that folder's "${existing.name}" is another workbook of the list, ` +
          "and would be replaced.");
        continue;
      }
    }
    const handle = await folder.getFileHandle(name, {create: true});
    const writable = await handle.createWritable();
    await writable.write(blob);
    await writable.close();
    saved.push(name);
  }
  $("save-result").textContent = `Saved ${saved.length} of ${outputs.size} into "${folder.name}".` +
    (refused.length ? " " + refused.join(" ") : "");
}

function bindRuns() {
  $("stamp").addEventListener("click", stamp);
  $("preview").addEventListener("click", preview);
  $("show-listing").addEventListener("click", showListing);
  $("export-csv").addEventListener("click", () => download(new Blob([listingCsv], {type: "text/csv"}),
    "headers and footers.csv"));
  $("download").addEventListener("click", async () => {
    const entries = [...outputs].map(([name, {parts}]) => ({name, parts}));
    download(await makeZip(entries), "stamped workbooks.zip");
  });
  $("save-folder").addEventListener("click", saveIntoFolder);
}

async function start() {
  setState("loading");
  about = await engine.about();
  job = loadJob();
  pictures = await loadPictures();
  buildSlots();
  bindOptions();
  bindWorkbooks();
  bindSettingsFiles();
  bindRuns();
  showWorkbooks();
  setState("idle");
}

start().catch((e) => {
  showProblem(`The page could not start its engine: ${e.message}`);
  setState("failed");
});
