// The workbooks the user gives the page: from the file picker, from the folder picker and from
// files and folders dropped on the list. Each keeps the name the user knows it by: its file
// name, or its path inside a folder given whole ("reports/2024/q1.xlsx").

// Whether `name`'s extension matches `pattern` as the window's folder add matches it: "*"
// any letters, "?" one, letter case aside ("xl*" takes .xlsx, .xls, .xlsb, ...).
export function extensionMatches(name, pattern) {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return false;
  const escaped = pattern.replace(/[.+^${}()|[\]\\]/g, "\\$&").replace(/\*/g, ".*").replace(/\?/g, ".");
  return new RegExp(`^${escaped}$`, "i").test(name.slice(dot + 1));
}

// A folder picker's files ({name, file}), those of the folder tree whose extension matches.
export function fromFolderInput(fileList, pattern) {
  return Array.from(fileList)
    .filter((file) => extensionMatches(file.name, pattern))
    .map((file) => ({name: file.webkitRelativePath || file.name, file}));
}

export function fromFileInput(fileList) {
  return Array.from(fileList).map((file) => ({name: file.name, file}));
}

function entryFile(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

async function folderEntries(folder) {
  const reader = folder.createReader();
  const all = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (some.length === 0) return all;
    all.push(...some);
  }
}

// What was dropped: a file as it is, a folder as the files of its tree whose extension matches.
export async function fromDrop(dataTransfer, pattern) {
  const entries = Array.from(dataTransfer.items)
    .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null))
    .filter(Boolean);
  if (entries.length === 0) return fromFileInput(dataTransfer.files);
  const found = [];
  const walk = async (entry, path) => {
    if (entry.isFile) {
      if (path === "" || extensionMatches(entry.name, pattern)) {
        found.push({name: path + entry.name, file: await entryFile(entry)});
      }
    } else if (entry.isDirectory) {
      for (const child of await folderEntries(entry)) await walk(child, `${path}${entry.name}/`);
    }
  };
  for (const entry of entries) await walk(entry, "");
  return found;
}
