// The README's picture of the page at work (docs/screenshots/page-during-a-run.png), taken in
// Chromium without a screen: the page served from web/ on the loopback, the sample job opened as
// a settings file, the sample workbooks and a file that is no workbook in the list, and the run
// held, by the worker's debugger, just before it takes up the fourth of the five, once what it
// has said is sent: the progress bar and the report stand at the third. The names the picture
// shows are the files' own.
//
//   node scripts/page-screenshot.mjs SAMPLES_FOLDER OUTPUT.png

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";

import {addWorkbooks, launch, openPage, openSettings} from "../web/stamp-in-browser.mjs";
import {serve} from "../tests/web/serve.mjs";

const [samples, output] = process.argv.slice(2);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "qm-page-picture-"));

// The sample job, as "Load Sample/Example Files" offers it (job/code_help.h): every slot's
// "clear existing header and use this".
const job = path.join(scratch, "Sample job.ini");
fs.writeFileSync(job, ["[Quillmarch]", "Text1=&D", "Text2=", "Text3=&T", "Text4=File: &F", "Text5=Sheet: &A",
  "Text6=Page &P of &N", ...[1, 3, 5, 7, 9, 11].flatMap((n) => [`Option${n}=False`, `Option${n + 1}=True`]), ""]
  .join("\n"));
const files = fs.readdirSync(samples).filter((f) => f.endsWith(".xlsx")).sort()
  .map((f) => path.join(samples, f));
const notes = path.join(scratch, "Notes.txt");
fs.writeFileSync(notes, "Meeting notes, not a workbook.\n");
files.push(notes);

const server = await serve(path.join(root, "web"));
const browser = await launch();
try {
  const page = await openPage(browser, server.url, scratch);
  await page.evaluate(() => localStorage.clear());
  if (await openSettings(page, job)) throw new Error("The page refused the sample job.");
  await addWorkbooks(page, files);

  // The worker stops where it would tell the page of the fourth workbook's progress.
  const worker = page.workers().find((w) => w.url().endsWith("engine-worker.js"));
  const session = worker.client;
  const source = fs.readFileSync(path.join(root, "web/engine-worker.js"), "utf8").split("\n");
  const line = source.findIndex((l) => l.includes("send({event: kind, text});"));
  await session.send("Debugger.enable");
  const {breakpointId} = await session.send("Debugger.setBreakpointByUrl", {urlRegex: "engine-worker\\.js$",
    lineNumber: line,
    condition: `kind === "progress" && current.mode === "run" && Number(text) > ${(3 / files.length) * 100 + 1}`});
  const paused = new Promise((resolve) => session.once("Debugger.paused", resolve));
  await page.click("#stamp");
  // What the worker has to say up to there goes to the page, which shows it.
  const {callFrames} = await paused;
  await session.send("Debugger.evaluateOnCallFrame", {callFrameId: callFrames[0].callFrameId, expression: "flush()"});
  await page.waitForFunction((n) => document.querySelectorAll("#report-table tbody tr").length === n, {}, 2);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.screenshot({path: output});
  await session.send("Debugger.removeBreakpoint", {breakpointId});
  await session.send("Debugger.resume");
  await page.waitForFunction(() => document.body.dataset.state === "idle");
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}
