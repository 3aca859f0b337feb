// One zip of the stamped workbooks, for one download: each stored as it is (the workbooks are
// compressed already), under its own name in UTF-8. The zip is a Blob made of the workbooks'
// pieces and the records between them, copied once into the Blob. Past 4 GB it takes zip64's
// records.

const table = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(parts) {
  let crc = 0xffffffff;
  for (const bytes of parts) {
    for (let i = 0; i < bytes.length; i++) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// The date and time in the form zip records keep (MS-DOS's, local time).
function dosTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = (Math.max(date.getFullYear() - 1980, 0) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return {time, day};
}

const LIMIT = 0xffffffff;

class Record {
  constructor(size) {
    this.bytes = new Uint8Array(size);
    this.view = new DataView(this.bytes.buffer);
    this.at = 0;
  }
  u16(v) { this.view.setUint16(this.at, v, true); this.at += 2; return this; }
  u32(v) { this.view.setUint32(this.at, v, true); this.at += 4; return this; }
  u64(v) { this.view.setBigUint64(this.at, BigInt(v), true); this.at += 8; return this; }
  put(bytes) { this.bytes.set(bytes, this.at); this.at += bytes.length; return this; }
}

// entries: [{name, parts}] (a workbook's bytes in pieces, Uint8Arrays), in the order they go in.
// Returns a Blob of type application/zip.
export async function makeZip(entries, when = new Date()) {
  const {time, day} = dosTime(when);
  const utf8 = new TextEncoder();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = utf8.encode(entry.name);
    const size = entry.parts.reduce((sum, part) => sum + part.length, 0);
    const crc = crc32(entry.parts);
    const big = size >= LIMIT || offset >= LIMIT;
    // Local header: the zip64 sizes in an extra field where they do not fit.
    const local = new Record(30 + name.length + (big ? 20 : 0));
    local.u32(0x04034b50).u16(big ? 45 : 20).u16(0x0800).u16(0).u16(time).u16(day).u32(crc)
      .u32(big ? LIMIT : size).u32(big ? LIMIT : size).u16(name.length).u16(big ? 20 : 0).put(name);
    if (big) local.u16(1).u16(16).u64(size).u64(size);
    parts.push(local.bytes, ...entry.parts);
    central.push({name, size, crc, offset, big});
    offset += local.bytes.length + size;
  }
  const start = offset;
  for (const e of central) {
    const extra = e.big ? 28 : 0;
    const record = new Record(46 + e.name.length + extra);
    record.u32(0x02014b50).u16(e.big ? 45 : 20).u16(e.big ? 45 : 20).u16(0x0800).u16(0).u16(time).u16(day)
      .u32(e.crc).u32(e.big ? LIMIT : e.size).u32(e.big ? LIMIT : e.size).u16(e.name.length).u16(extra)
      .u16(0).u16(0).u16(0).u32(0).u32(e.big ? LIMIT : e.offset).put(e.name);
    if (e.big) record.u16(1).u16(24).u64(e.size).u64(e.size).u64(e.offset);
    parts.push(record.bytes);
    offset += record.bytes.length;
  }
  const length = offset - start;
  const many = central.length >= 0xffff || start >= LIMIT || length >= LIMIT;
  if (many) {
    const end64 = new Record(56 + 20);
    end64.u32(0x06064b50).u64(44).u16(45).u16(45).u32(0).u32(0).u64(central.length).u64(central.length)
      .u64(length).u64(start);
    end64.u32(0x07064b50).u32(0).u64(offset).u32(1);
    parts.push(end64.bytes);
  }
  const end = new Record(22);
  end.u32(0x06054b50).u16(0).u16(0).u16(many ? 0xffff : central.length).u16(many ? 0xffff : central.length)
    .u32(many ? LIMIT : length).u32(many ? LIMIT : start).u16(0);
  parts.push(end.bytes);
  return new Blob(parts, {type: "application/zip"});
}
