// The job kept in the browser, as the window keeps every choice for its next start: the job's
// values under the window's own keys in the page's local storage, the pictures (files) in its
// IndexedDB. Nothing of it leaves the browser. iniText() writes the values as a settings file
// in the window's INI format, which the window and quillmarch-batch --settings read.

const JOB_KEY = "quillmarch.job";

export function loadJob() {
  try {
    const stored = JSON.parse(localStorage.getItem(JOB_KEY));
    if (stored && typeof stored.values === "object") return stored;
  } catch (e) {
    // nothing kept yet, or something else under the key
  }
  return {values: {}, sheets: "all", slot: 0};
}

export function saveJob(job) {
  try {
    localStorage.setItem(JOB_KEY, JSON.stringify(job));
  } catch (e) {
    // storage full or refused: the job holds for this visit
  }
}

function pictureStore(mode, work) {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open("quillmarch", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("pictures");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const transaction = db.transaction("pictures", mode);
      const result = work(transaction.objectStore("pictures"));
      transaction.oncomplete = () => {
        db.close();
        resolve(result.result);
      };
      transaction.onerror = () => {
        db.close();
        reject(transaction.error);
      };
    };
  });
}

// section -> {name, file}
export async function loadPictures() {
  try {
    const all = await pictureStore("readonly", (store) => store.getAll());
    const keys = await pictureStore("readonly", (store) => store.getAllKeys());
    const pictures = {};
    keys.forEach((key, k) => { pictures[key] = all[k]; });
    return pictures;
  } catch (e) {
    return {};
  }
}

export async function savePicture(section, picture) {
  try {
    await pictureStore("readwrite", (store) => (picture ? store.put(picture, section) : store.delete(section)));
  } catch (e) {
    // kept for this visit only
  }
}

// A key as Qt's INI files write it: anything but letters, digits and a few marks as %XX.
function iniKey(key) {
  return key.replace(/[^A-Za-z0-9_.-]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));
}

// A value in quotes, with the escapes Qt's INI reader takes: quotes, backslashes and control
// characters escaped; other characters as UTF-8. A text starting with "@" is written "@@...".
function iniValue(text) {
  const escaped = text.replace(/[\\"\u0000-\u001f]/g, (c) => {
    switch (c) {
    case "\\": return "\\\\";
    case "\"": return "\\\"";
    case "\n": return "\\n";
    case "\r": return "\\r";
    case "\t": return "\\t";
    // A pair of quotes ends the escape, which would take a hex digit after it along.
    default: return "\\x" + c.charCodeAt(0).toString(16) + "\"\"";
    }
  });
  return `"${text.startsWith("@") ? "@" : ""}${escaped}"`;
}

export function iniText(values) {
  const lines = ["[Quillmarch]"];
  for (const key of Object.keys(values).sort()) lines.push(`${iniKey(key)}=${iniValue(values[key])}`);
  return lines.join("\n") + "\n";
}
