// The page (web/) in Debian's Chromium without a screen, served on the loopback, against the
// native command: the same job over the same workbooks gives the same bytes, the same reports,
// the same listing and the same preview; the job outlives a reload; and nothing the page does
// reaches the network.
//
//   node --test tests/web/          (QM_BATCH: the command, build/bin/quillmarch-batch by default;
//                                    QM_CORPUS: the shared corpus, ../shared/corpus by default)

import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {after, before, describe, test} from "node:test";
import {fileURLToPath} from "node:url";

import {addWorkbooks, downloadFrom, launch, openPage, openSettings, runButton, unzipStored}
  from "../../web/stamp-in-browser.mjs";
import {serve} from "./serve.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const batch = process.env.QM_BATCH || path.join(root, "build/bin/quillmarch-batch");
const corpus = path.resolve(process.env.QM_CORPUS || path.join(root, "../shared/corpus"));

let server;
let browser;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "qm-web-test-"));

before(async () => {
  server = await serve(path.join(root, "web"));
  browser = await launch(server.proxyArgs);
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(scratch, {recursive: true, force: true});
});

// A page of its own (its own storage), downloading into a folder of its own.
async function freshPage() {
  const context = await browser.createBrowserContext();
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const page = await openPage(context, server.url, downloads);
  page.downloadFolder = downloads;
  return page;
}

// The workbooks under the names the page knows them by (their file names), each a link to
// the file where it lies, with an empty output folder "stamped" beside them: where the command
// runs, so that its sentences and lines name them as the page's do.
function folderOfLinks(files) {
  const folder = fs.mkdtempSync(path.join(scratch, "run-"));
  for (const file of files) fs.symlinkSync(file, path.join(folder, path.basename(file)));
  fs.mkdirSync(path.join(folder, "stamped"));
  return folder;
}

function native(args, cwd) {
  const run = spawnSync(batch, args, {cwd, encoding: "utf8", env: {...process.env, TZ: "UTC"},
    maxBuffer: 1 << 28});
  if (run.error) throw run.error;
  return run;
}

function writeJob(name, lines) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, ["[Quillmarch]", ...lines, ""].join("\n"));
  return file;
}

// Every slot, both modes, fonts, sizes, codes, a quote and letters past ASCII.
const job = writeJob("job.ini", [
  "Text1=\"Left &P of &N\"",
  "Text2=Entwurf \\\"vertraulich\\\" \u00e4\u00f6\u00fc",
  "Option3=False",
  "Option4=True",
  "Text3=&D &T",
  "Text4=&F",
  "Text5=&A",
  "Option9=False",
  "Option10=True",
  "Text6=Page &P",
  "Left%20Header%20Font%20Style=Times New Roman",
  "Left%20Header%20Font%20Size=9",
  "Right%20Footer%20Font%20Size=14",
]);

// The regular files of each folder of the corpus, folder by folder.
function corpusFolders() {
  const folders = [];
  const walk = (folder) => {
    const entries = fs.readdirSync(folder, {withFileTypes: true}).sort((a, b) => (a.name < b.name ? -1 : 1));
    const files = entries.filter((e) => e.isFile()).map((e) => path.join(folder, e.name));
    if (files.length) folders.push(files);
    for (const e of entries) if (e.isDirectory()) walk(path.join(folder, e.name));
  };
  walk(corpus);
  return folders;
}

async function stampInPage(page, files, jobFile) {
  assert.equal(await openSettings(page, jobFile), "");
  await addWorkbooks(page, files);
  const run = await runButton(page, "#stamp");
  const outputs = new Map();
  if (await page.$eval("#outputs", (e) => !e.hidden)) {
    const zip = await downloadFrom(page, "#download", page.downloadFolder);
    for (const [name, bytes] of unzipStored(fs.readFileSync(zip))) outputs.set(name, bytes);
    fs.rmSync(zip);
  }
  return {...run, outputs};
}

describe("the page against quillmarch-batch", {skip: !fs.existsSync(batch) && `no ${batch}`}, () => {
  test("the corpus stamped through the page's file input gives the command's bytes and reports", async () => {
    assert.ok(fs.existsSync(corpus), `the corpus is at ${corpus}`);
    let same = 0;
    let refused = 0;
    let folders = 0;
    let protectedAgain = 0;
    for (const files of corpusFolders()) {
      folders++;
      const page = await freshPage();
      const fromPage = await stampInPage(page, files, job);
      await page.browserContext().close();

      const folder = folderOfLinks(files);
      const names = files.map((f) => path.basename(f));
      const command = native(["--settings", job, "--output", "stamped", "--report", "json", ...names], folder);
      const lines = command.stdout.split("\n").filter(Boolean);
      assert.deepEqual(fromPage.rows, lines, `the JSON lines of ${path.dirname(files[0])}`);
      assert.equal(fromPage.summary, command.stderr.trim().split("\n").pop());
      const written = fs.readdirSync(path.join(folder, "stamped")).sort();
      assert.deepEqual([...fromPage.outputs.keys()].sort(), written);
      // A workbook protected with Excel's default password is protected again with fresh salts
      // at every save: two runs of the command differ there, and the page's output must read as
      // the command's.
      fs.mkdirSync(path.join(folder, "again"));
      native(["--settings", job, "--output", "again", ...names], folder);
      for (const name of written) {
        const expected = fs.readFileSync(path.join(folder, "stamped", name));
        const fromThePage = Buffer.from(fromPage.outputs.get(name));
        if (Buffer.compare(expected, fs.readFileSync(path.join(folder, "again", name))) === 0) {
          assert.ok(Buffer.compare(expected, fromThePage) === 0, `the bytes of ${name}`);
          same++;
        } else {
          fs.mkdirSync(path.join(folder, "page"), {recursive: true});
          fs.writeFileSync(path.join(folder, "page", name), fromThePage);
          const listing = (where) => native(["--list", "--format", "json", name], path.join(folder, where));
          const [ofCommand, ofPage] = [listing("stamped"), listing("page")];
          assert.equal(ofPage.status, 0, ofPage.stderr);
          assert.equal(ofPage.stdout, ofCommand.stdout, `the page's protected ${name} reads as the command's`);
          protectedAgain++;
        }
      }
      refused += lines.filter((l) => JSON.parse(l).output === null).length;
    }
    console.log(`# corpus: ${folders} folders; ${same} stamped workbooks byte for byte the command's, ` +
      `${protectedAgain} protected again and read as the command's, ${refused} refused with the command's sentences`);
  });

  test("the listing, and its CSV, are the command's --list", async () => {
    const files = corpusFolders().find((f) => f.some((n) => n.endsWith(".ods")));
    const page = await freshPage();
    await addWorkbooks(page, files);
    await runButton(page, "#show-listing");
    const csv = await downloadFrom(page, "#export-csv", page.downloadFolder);
    const folder = folderOfLinks(files);
    const names = files.map((f) => path.basename(f));
    const command = native(["--list", "--format", "csv", ...names], folder);
    assert.equal(fs.readFileSync(csv, "utf8"), command.stdout);
    // The workbooks it could not read, each with the command's sentence.
    const unread = await page.$$eval("#listing-table tr.unread", (rows) =>
      rows.map((r) => `quillmarch-batch: ${r.cells[0].textContent}: ${r.cells[1].textContent}`));
    assert.deepEqual(unread, command.stderr.split("\n").filter(Boolean));
    assert.ok(unread.length > 0);
    // The table holds a row per worksheet the listing has.
    const rows = await page.$$eval("#listing-table tbody tr:not(.unread)", (r) => r.length);
    assert.equal(rows, JSON.parse(native(["--list", "--format", "json", ...names], folder).stdout).length);
    await page.browserContext().close();
  });

  test("the preview is the command's dry run and writes nothing", async () => {
    const files = corpusFolders().find((f) => f.some((n) => n.endsWith(".xlsb")));
    const page = await freshPage();
    assert.equal(await openSettings(page, job), "");
    await addWorkbooks(page, files);
    const run = await runButton(page, "#preview", "#preview-body tr[data-json]");
    const text = await page.$eval("#dry-run-text", (e) => e.textContent);
    const folder = folderOfLinks(files);
    const names = files.map((f) => path.basename(f));
    const described = native(["--settings", job, "--output", "stamped", "--dry-run", ...names], folder);
    assert.equal(text, described.stdout.slice(0, described.stdout.lastIndexOf("Would save")));
    const lines = native(["--settings", job, "--output", "stamped", "--dry-run", "--report", "json", ...names],
      folder);
    assert.deepEqual(run.rows, lines.stdout.split("\n").filter(Boolean));
    assert.match(run.summary, /^Would save \d+ of \d+ workbooks/);
    // Nothing to download or save, and the preview's run left its output folder empty: a
    // stamp now writes exactly what the first stamp of a page writes.
    assert.equal(await page.$eval("#outputs", (e) => e.hidden), true);
    const stamped = await runButton(page, "#stamp");
    const command = native(["--settings", job, "--output", "stamped", "--report", "json", ...names], folder);
    assert.deepEqual(stamped.rows, command.stdout.split("\n").filter(Boolean));
    await page.browserContext().close();
  });

  // Over 8 MB: the page reads it from its File as the engine asks, a piece at a time, and the
  // engine reads it through libzip, inflating and scanning its worksheet by turns on one thread.
  test("a workbook too large to be read whole gives the command's bytes", async () => {
    const large = path.join(scratch, "large.xlsx");
    const made = spawnSync("/usr/bin/python3", [path.join(root, "tests/web/large_workbook.py"), large, "420000"]);
    assert.equal(made.status, 0, String(made.stderr));
    assert.ok(fs.statSync(large).size > 8 << 20);
    const page = await freshPage();
    const run = await stampInPage(page, [large], job);
    const folder = folderOfLinks([large]);
    const command = native(["--settings", job, "--output", "stamped", "--report", "json", "large.xlsx"], folder);
    assert.deepEqual(run.rows, command.stdout.split("\n").filter(Boolean));
    assert.ok(Buffer.compare(fs.readFileSync(path.join(folder, "stamped", "large.xlsx")),
      Buffer.from(run.outputs.get("large.xlsx"))) === 0);
    await page.browserContext().close();
  });

  test("a damaged, an encrypted and an OpenDocument workbook get their sentences", async () => {
    const damaged = path.join(scratch, "damaged.xlsx");
    const whole = fs.readFileSync(path.join(corpus, "xlsxwriter", "header04.xlsx"));
    fs.writeFileSync(damaged, whole.subarray(0, Math.floor(whole.length * 0.6)));
    const files = [damaged, path.join(corpus, "calamine", "pass_protected.xlsx"),
      path.join(corpus, "calamine", "legacy", "pass_protected.ods")];
    const page = await freshPage();
    const run = await stampInPage(page, files, job);
    const folder = folderOfLinks(files);
    const command = native(["--settings", job, "--output", "stamped", "--report", "json",
      ...files.map((f) => path.basename(f))], folder);
    assert.deepEqual(run.rows, command.stdout.split("\n").filter(Boolean));
    const rows = run.rows.map((l) => JSON.parse(l));
    assert.deepEqual(rows.map((r) => r.outcome), ["not-opened", "not-opened", "not-opened"]);
    assert.match(rows[0].reports[0], /damaged\.xlsx/);
    assert.match(rows[1].reports[0], /password|encrypt/i);
    assert.match(rows[2].reports[0], /OpenDocument/i);
    // The page shows each sentence in its report.
    const shown = await page.$$eval("#report-table tbody tr", (r) => r.map((row) => row.cells[4].textContent));
    assert.deepEqual(shown, rows.map((r) => r.reports.join("")));
    assert.equal(run.outputs.size, 0);
    await page.browserContext().close();
  });

  test("a protected workbook opens with the password typed into the page, and is protected again", async () => {
    // The .xlsx opens with the password typed; the .xlsb, protected with another, does not.
    const files = [path.join(corpus, "calamine", "pass_protected.xlsx"),
      path.join(corpus, "calamine", "legacy", "pass_protected.xlsb")];
    const page = await freshPage();
    await page.type("#password", "123");
    const run = await stampInPage(page, files, job);
    const folder = folderOfLinks(files);
    fs.writeFileSync(path.join(folder, "passwords"), "123\n");
    const command = native(["--settings", job, "--output", "stamped", "--report", "json", "--password-file",
      "passwords", ...files.map((f) => path.basename(f))], folder);
    assert.deepEqual(run.rows, command.stdout.split("\n").filter(Boolean));
    assert.deepEqual(run.rows.map((l) => JSON.parse(l).outcome), ["saved", "not-opened"]);
    assert.deepEqual([...run.outputs.keys()], ["pass_protected.xlsx"]);
    fs.mkdirSync(path.join(folder, "page"));
    fs.writeFileSync(path.join(folder, "page", "pass_protected.xlsx"), run.outputs.get("pass_protected.xlsx"));
    const listing = (where) => native(["--list", "--format", "json", "--password-file", "../passwords",
      "pass_protected.xlsx"], path.join(folder, where));
    const [ofCommand, ofPage] = [listing("stamped"), listing("page")];
    assert.equal(ofPage.status, 0, ofPage.stderr);
    assert.equal(ofPage.stdout, ofCommand.stdout);
    // Without the password it is protected still.
    assert.notEqual(native(["--list", "pass_protected.xlsx"], path.join(folder, "page")).status, 0);
    await page.browserContext().close();
  });

  test("the job survives a reload, and its settings file is the command's job", async () => {
    const page = await freshPage();
    await page.click("#tab-CH");
    await page.type("#text-CH", "Draft \"B\" & Co\u00a0\u20ac");
    await page.click("input[name=mode-CH][value=clear]");
    await page.select("#font-CH", "Times New Roman");
    await page.$eval("#size-RF", (e) => { e.value = "22"; e.dispatchEvent(new Event("input")); });
    await page.click("input[name=sheets][value=listed]");
    await page.$eval("#sheet-list", (e) => { e.value = "2 1"; e.dispatchEvent(new Event("input")); });
    await page.click("#every-page");
    const picture = path.join(scratch, "logo.png");
    fs.writeFileSync(picture, Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==", "base64"));
    await (await page.$("#picture-LH")).uploadFile(picture);
    await page.waitForFunction(() => document.getElementById("picture-name-LH").textContent !== "");
    const controls = () => page.evaluate(() => ({
      text: document.getElementById("text-CH").value,
      clear: document.querySelector("input[name=mode-CH][value=clear]").checked,
      font: document.getElementById("font-CH").value,
      size: document.getElementById("size-RF").value,
      listed: document.querySelector("input[name=sheets][value=listed]").checked,
      sheets: document.getElementById("sheet-list").value,
      everyPage: document.getElementById("every-page").checked,
      picture: document.getElementById("picture-name-LH").textContent,
    }));
    const before = await controls();
    await page.reload({waitUntil: "load"});
    await page.waitForFunction(() => document.body.dataset.state === "idle");
    assert.deepEqual(await controls(), before);
    assert.equal(before.picture, "(picture: logo.png)");

    // The settings file the page writes holds the same job for the command (its picture is the
    // page's own; the command gets the same file by --picture).
    const saved = await downloadFrom(page, "#save-settings", page.downloadFolder);
    const files = corpusFolders().find((f) => f.some((n) => n.endsWith("header04.xlsx")))
      .filter((f) => /header0\d\.xlsx$/.test(f));
    await addWorkbooks(page, files);
    const run = await runButton(page, "#stamp");
    const zip = await downloadFrom(page, "#download", page.downloadFolder);
    const folder = folderOfLinks(files);
    const command = native(["--settings", saved, "--sheets", "2 1", "--picture", `LH=${picture}`, "--output",
      "stamped", "--report", "json", ...files.map((f) => path.basename(f))], folder);
    const outputs = unzipStored(fs.readFileSync(zip));
    const lines = command.stdout.split("\n").filter(Boolean);
    // The picture's path is the page's own in its sentences, if any; there are none here.
    assert.deepEqual(run.rows, lines);
    assert.ok(outputs.size > 0);
    for (const [name, bytes] of outputs) {
      assert.ok(Buffer.compare(fs.readFileSync(path.join(folder, "stamped", name)), Buffer.from(bytes)) === 0, name);
    }
    await page.browserContext().close();
  });
});

// Every request of the page and of its worker, as Chromium attributes them to the page, and
// every request that reaches the page's server: after the page has loaded, nothing but its
// reload. (Chromium's own services, its updates and accounts, also knock at the proxy; those
// are the browser's, not the page's, and Chromium does not attribute them to it.)
test("after it has loaded, nothing the page does makes a request", async () => {
  const files = corpusFolders().find((f) => f.some((n) => n.endsWith(".xls"))).slice(0, 40);
  const context = await browser.createBrowserContext();
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const own = () => server.requests.filter((r) => r.includes(server.url.replace(/\/$/, "")));
  const served = own().length;
  const watched = await openPage(context, server.url, downloads);
  const seen = [];
  watched.on("request", (r) => seen.push(r.url()));
  const loaded = own().slice(served);
  assert.ok(loaded.some((r) => r.endsWith(".wasm")), "the engine came from the page's server");
  const servedAtLoad = own().length;

  assert.equal(await openSettings(watched, job), "");
  await addWorkbooks(watched, files);
  await runButton(watched, "#show-listing");
  await downloadFrom(watched, "#export-csv", downloads);
  await runButton(watched, "#preview", "#preview-body tr[data-json]");
  await runButton(watched, "#stamp");
  await downloadFrom(watched, "#download", downloads);
  await downloadFrom(watched, "#save-settings", downloads);
  assert.deepEqual(seen, []);
  assert.deepEqual(own().slice(servedAtLoad), []);

  // A reload fetches the page again, and nothing else.
  await watched.reload({waitUntil: "load"});
  await watched.waitForFunction(() => document.body.dataset.state === "idle");
  assert.deepEqual(own().slice(servedAtLoad).sort(), [...loaded].sort());
  assert.deepEqual([...seen].sort(), loaded.map((r) => r.replace(/^GET /, "")).sort());
  await context.close();
});
