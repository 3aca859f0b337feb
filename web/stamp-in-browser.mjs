#!/usr/bin/env node
// Stamps a folder of workbooks through the page, in Chromium without a screen, as a user would:
// the job from a settings file in the window's INI format (Open Settings File...), the
// workbooks through the page's own file input, "Start Changing Headers and Footers", then the
// page's zip download, unpacked into the output folder.
//
//   node stamp-in-browser.mjs URL INPUT_DIR OUTPUT_DIR --settings FILE [--sheets "LIST"]
//        [--report json] [--timing]
//
// URL is the page as a server serves it (http://127.0.0.1:8000/). The workbooks are the
// regular files directly in INPUT_DIR, in the order of their names, but hidden ones (as a
// shell's * gives them). Each report is a line on
// standard error, "stamp-in-browser: FILE: sentence"; standard output ends with the run's own
// "Saved N of M workbooks; K reports made." (with --report json: the run's JSON lines, as
// quillmarch-batch --report json writes them, and the closing line on standard error). The
// exit status is the command's: 0 without reports, 1 with, 2 when nothing was run. With
// --timing, standard error also gets "run seconds S" (the page's own clock, from pressing the
// button to the run's end), "tab peak kB K" and "tab cpu seconds USER SYSTEM" (the tab's
// process: its largest resident set, and its processor time, loading included).
//
// It needs puppeteer-core (npm install, in the tree's top folder) and Chromium: Debian's
// /usr/bin/chromium, or the one named in $CHROMIUM.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";
import puppeteer from "puppeteer-core";

export function chromiumPath() {
  return process.env.CHROMIUM || "/usr/bin/chromium";
}

// Chromium without a screen, its own profile, none of its own background traffic; `args` adds
// switches (a proxy, say).
export async function launch(args = []) {
  const flags = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--no-first-run", "--metrics-recording-only", "--disable-domain-reliability",
    "--disable-client-side-phishing-detection", "--no-pings", "--disable-breakpad",
    "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication," +
      "NetworkTimeServiceQuerying,CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions," +
      "SafeBrowsingBetterTelemetryEnabled,PrivacySandboxSettings4,SignInProfileCreation",
    ...args];
  // Root has no user namespace sandbox to give Chromium's renderers.
  if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
  return puppeteer.launch({executablePath: chromiumPath(), headless: true, args: flags,
    env: {...process.env, TZ: process.env.TZ || "UTC"}});
}

// The page at `url`, once its engine has started; downloads go into `downloads`.
export async function openPage(browser, url, downloads) {
  const page = await browser.newPage();
  await page.setViewport({width: 1366, height: 900});
  const failures = [];
  page.on("pageerror", (e) => failures.push(e.message));
  if (downloads) {
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads,
      eventsEnabled: true, browserContextId: page.browserContext().id});
    page.downloads = session;
  }
  await page.goto(url, {waitUntil: "load"});
  await page.waitForFunction(() => ["idle", "failed"].includes(document.body.dataset.state), {timeout: 60000});
  const state = await page.evaluate(() => document.body.dataset.state);
  if (state !== "idle") {
    const problem = await page.$eval("#job-problem", (e) => e.textContent);
    throw new Error(`The page did not start: ${problem} ${failures.join(" ")}`);
  }
  page.failures = failures;
  return page;
}

// Clicks `selector` and returns the file the page then downloads, once complete.
export async function downloadFrom(page, selector, downloads) {
  const done = new Promise((resolve, reject) => {
    const names = new Map();
    const begin = (e) => names.set(e.guid, e.suggestedFilename);
    const progress = (e) => {
      if (e.state === "completed") {
        page.downloads.off("Browser.downloadWillBegin", begin);
        page.downloads.off("Browser.downloadProgress", progress);
        resolve(path.join(downloads, names.get(e.guid)));
      } else if (e.state === "canceled") {
        reject(new Error("The download was cancelled."));
      }
    };
    page.downloads.on("Browser.downloadWillBegin", begin);
    page.downloads.on("Browser.downloadProgress", progress);
  });
  await page.click(selector);
  return done;
}

// The entries of a zip whose entries are stored (as the page's download is), by name.
export function unzipStored(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = bytes.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end--;
  if (end < 0) throw new Error("The download is not a zip.");
  let count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  if (count === 0xffff || at === 0xffffffff) {
    const end64 = Number(view.getBigUint64(end - 20 + 8, true));
    count = Number(view.getBigUint64(end64 + 32, true));
    at = Number(view.getBigUint64(end64 + 48, true));
  }
  const entries = new Map();
  for (let k = 0; k < count; k++) {
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    let size = view.getUint32(at + 24, true);
    let local = view.getUint32(at + 42, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength));
    for (let e = at + 46 + nameLength; e < at + 46 + nameLength + extraLength;) {
      const id = view.getUint16(e, true);
      const length = view.getUint16(e + 2, true);
      if (id === 1) {
        let f = e + 4;
        if (size === 0xffffffff) { size = Number(view.getBigUint64(f, true)); f += 8; }
        if (view.getUint32(at + 20, true) === 0xffffffff) f += 8;
        if (local === 0xffffffff) local = Number(view.getBigUint64(f, true));
      }
      e += 4 + length;
    }
    const data = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    entries.set(name, bytes.subarray(data, data + size));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

// The job of a settings file, as the page reads it; the sentence it refuses the file with.
export async function openSettings(page, file) {
  const input = await page.$("#open-settings");
  await input.uploadFile(file);
  await page.waitForFunction((name) => document.body.dataset.settings === name, {timeout: 30000},
    path.basename(file));
  const problem = await page.$eval("#job-problem", (e) => (e.hidden ? "" : e.textContent));
  return problem;
}

// Puts the files into the page's list through its file input, in this order.
export async function addWorkbooks(page, files) {
  await page.click("#clear-list");
  if (files.length === 0) return;
  const input = await page.$("#add-files");
  await input.uploadFile(...files);
  await page.waitForFunction((n) => document.querySelectorAll("#file-list tbody tr").length === n, {}, files.length);
}

// Runs a button's job and waits for its end; returns the JSON lines of its report (the run's
// own rows, under `rows`), its closing line and how long the page says it took.
export async function runButton(page, selector, rows = "#report-table tr[data-json]") {
  await page.click(selector);
  await page.waitForFunction(() => document.body.dataset.state === "running", {timeout: 30000})
    .catch(() => {});
  await page.waitForFunction(() => document.body.dataset.state === "idle", {timeout: 0, polling: 50});
  return page.evaluate((rows) => ({
    rows: Array.from(document.querySelectorAll(rows)).map((tr) => tr.dataset.json),
    summary: document.getElementById("summary").textContent,
    problem: document.getElementById("job-problem").hidden ? "" : document.getElementById("job-problem").textContent,
    seconds: Number(document.body.dataset.seconds),
  }), rows);
}

function regularFiles(folder) {
  return fs.readdirSync(folder, {withFileTypes: true})
    .filter((e) => !e.name.startsWith("."))
    .filter((e) => e.isFile() || (e.isSymbolicLink() && fs.statSync(path.join(folder, e.name)).isFile()))
    .map((e) => e.name)
    .sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : Buffer.from(a) > Buffer.from(b) ? 1 : 0))
    .map((name) => path.join(folder, name));
}

// The tab's process: of the renderers the browser started, the one that grew largest (the page's,
// whose worker runs in it). Its peak resident set in kB and its processor time.
function tabProcess(browser) {
  const children = new Map();
  for (const pid of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(pid));
    } catch (e) {
      // gone meanwhile
    }
  }
  const tree = [];
  const walk = (pid) => (children.get(pid) || []).forEach((c) => { tree.push(c); walk(c); });
  walk(browser.process().pid);
  let tab = null;
  for (const pid of tree) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer")) continue;
      const peak = Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
      const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(")")[1].trim().split(" ");
      const tick = 100;  // the kernel's clock ticks per second (USER_HZ)
      const found = {peak, user: Number(fields[11]) / tick, system: Number(fields[12]) / tick};
      if (!tab || found.peak > tab.peak) tab = found;
    } catch (e) {
      // not a process of ours any more
    }
  }
  return tab;
}

const usage = "Usage: node stamp-in-browser.mjs URL INPUT_DIR OUTPUT_DIR --settings FILE [--sheets \"LIST\"] " +
  "[--report json] [--timing]";

async function main(argv) {
  const positional = [];
  let settings = null;
  let sheets = null;
  let json = false;
  let timing = false;
  for (let k = 0; k < argv.length; k++) {
    if (argv[k] === "--settings") settings = argv[++k];
    else if (argv[k] === "--sheets") sheets = argv[++k];
    else if (argv[k] === "--report" && argv[k + 1] === "json") { json = true; k++; }
    else if (argv[k] === "--timing") timing = true;
    else if (argv[k].startsWith("-")) { console.error(`stamp-in-browser: unknown option "${argv[k]}"\n${usage}`); return 2; }
    else positional.push(argv[k]);
  }
  if (positional.length !== 3 || !settings) {
    console.error(usage);
    return 2;
  }
  const [url, input, output] = positional;
  if (!fs.statSync(output, {throwIfNoEntry: false})?.isDirectory()) {
    console.error(`stamp-in-browser: The output folder "${output}" does not exist.`);
    return 2;
  }
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "stamp-in-browser-"));
  const browser = await launch();
  try {
    const page = await openPage(browser, url, downloads);
    const refused = await openSettings(page, path.resolve(settings));
    if (refused) {
      console.error(`stamp-in-browser: ${refused}`);
      return 2;
    }
    if (sheets !== null) {
      await page.click("input[name=sheets][value=listed]");
      await page.$eval("#sheet-list", (e, list) => {
        e.value = list;
        e.dispatchEvent(new Event("input"));
      }, sheets);
    }
    await addWorkbooks(page, regularFiles(input).map((f) => path.resolve(f)));
    const run = await runButton(page, "#stamp");
    if (timing) {
      const tab = tabProcess(browser);
      console.error(`run seconds ${run.seconds}`);
      if (tab) console.error(`tab peak kB ${tab.peak}\ntab cpu seconds ${tab.user} ${tab.system}`);
    }
    if (run.problem && run.rows.length === 0) {
      console.error(`stamp-in-browser: ${run.problem}`);
      return 2;
    }
    let reports = 0;
    for (const line of run.rows) {
      const row = JSON.parse(line);
      for (const sentence of row.reports) console.error(`stamp-in-browser: ${row.file}: ${sentence}`);
      reports += row.reports.length;
      if (json) console.log(line);
    }
    if (await page.$eval("#outputs", (e) => !e.hidden)) {
      const zip = await downloadFrom(page, "#download", downloads);
      for (const [name, bytes] of unzipStored(fs.readFileSync(zip))) fs.writeFileSync(path.join(output, name), bytes);
    }
    (json ? console.error : console.log)(run.summary);
    return reports === 0 ? 0 : 1;
  } finally {
    await browser.close();
    fs.rmSync(downloads, {recursive: true, force: true});
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(fs.realpathSync(process.argv[1])).href) {
  main(process.argv.slice(2)).then((status) => { process.exitCode = status; }, (e) => {
    console.error(`stamp-in-browser: ${e.message}`);
    process.exitCode = 2;
  });
}

export const here = path.dirname(fileURLToPath(import.meta.url));
