// The benchmark's job done with ExcelJS: read each workbook, write the stamps into the odd-page
// header and footer of every worksheet, write it under its own name into the output folder.
//
// usage: node exceljs_stamp.js JOB.json OUTPUT_DIR WORKBOOK...
// (exceljs is found through NODE_PATH; bench/run installs it from bench/package.json.)
//
// JOB.json holds {"slots": [{"part": "oddHeader"|"oddFooter", "section": "L"|"C"|"R",
// "stamp": TEXT, "append": BOOL}, ...]}; a stamp is appended to the section's text or replaces it.
'use strict';

const fs = require('fs');
const path = require('path');
const ExcelJS = require('exceljs');

// ExcelJS hands the header and footer over as Excel's one string: split it at &L, &C and &R
// (an "&&" is a literal ampersand). Text before any section code belongs to the center.
function splitSections(text) {
  const sections = { L: '', C: '', R: '' };
  let current = 'C';
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (c === '&' && i + 1 < text.length) {
      const code = text[i + 1];
      if (code === 'L' || code === 'C' || code === 'R') {
        current = code;
        ++i;
        continue;
      }
      sections[current] += c + code;
      ++i;
      continue;
    }
    sections[current] += c;
  }
  return sections;
}

function joinSections(sections) {
  let out = '';
  for (const key of ['L', 'C', 'R']) if (sections[key]) out += '&' + key + sections[key];
  return out;
}

function stampSheet(ws, slots) {
  const hf = ws.headerFooter;
  const split = {};
  for (const part of new Set(slots.map((s) => s.part))) split[part] = splitSections(hf[part] || '');
  for (const slot of slots) {
    const sections = split[slot.part];
    sections[slot.section] = (slot.append ? sections[slot.section] : '') + slot.stamp;
  }
  for (const part of Object.keys(split)) hf[part] = joinSections(split[part]);
}

async function main(argv) {
  if (argv.length < 3) {
    process.stderr.write('usage: node exceljs_stamp.js JOB.json OUTPUT_DIR WORKBOOK...\n');
    return 2;
  }
  const slots = JSON.parse(fs.readFileSync(argv[0], 'utf8')).slots;
  const outDir = argv[1];
  for (const file of argv.slice(2)) {
    const book = new ExcelJS.Workbook();
    await book.xlsx.readFile(file);
    book.eachSheet((ws) => stampSheet(ws, slots));
    await book.xlsx.writeFile(path.join(outDir, path.basename(file)));
  }
  return 0;
}

main(process.argv.slice(2)).then(
  (code) => process.exit(code),
  (error) => {
    process.stderr.write(`exceljs_stamp: ${error && error.stack ? error.stack : error}\n`);
    process.exit(1);
  },
);
