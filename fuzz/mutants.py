#!/usr/bin/python3
"""Damaged copies of real workbooks through quillmarch-batch: each must be stamped faithfully or
refused whole.

Every mutant is a real workbook with one change that fits its format, and is written with the
source's extension (in lower case):

  - .xlsx, .xlsm: inside a part (a byte replaced, the part cut short, a DOCTYPE or an entity put
    in, a sheet entry repeated or pointed nowhere, the worksheet stored as UTF-16, a worksheet
    dropped), the package re-zipped with correct CRCs; or in the zip file itself (bytes
    flipped, the file cut short);
  - .xlsb: inside a record part, xl/worksheets/*.bin or xl/workbook.bin (bytes replaced, the
    part cut short, a record's length field made wrong), or a worksheet part dropped, the
    package re-zipped with correct CRCs; or in the zip file itself;
  - .xls (BIFF8): inside the Workbook stream, its size kept (bytes replaced, a record's length
    field made wrong), written back into the compound file with olefile; or in the file itself
    (bytes flipped, the file cut short).

Each goes through the command with a six-section job, and:

  - the command ends within the time limit, and no sanitizer reports anything;
  - either an output is written that equals the mutant but for the worksheets' own headers and
    footers (not those of custom views or embedded charts), and some worksheet carries the
    stamp (unless the program lists no worksheet in the workbook, which is then saved as it
    is); any report then is a text over Excel's 255 characters or a sheet entry that is no
    worksheet, left as it is. In a zip package every other
    entry keeps its stored bytes and CRC, and a changed worksheet equals the mutant's outside
    its <headerFooter> element (.xlsx) or its BrtBeginHeaderFooter and BrtEndHeaderFooter
    records (.xlsb). An .xls keeps the streams of its directory, all but the Workbook stream
    unchanged; that one's records equal the mutant's once the HEADER, FOOTER and HeaderFooter
    records are taken out and the stream positions that move with them (BoundSheet8's lbPlyPos,
    the INDEX of each substream the globals list) are set aside, and a position that named a
    record of the mutant names the same record in the output;
  - or no output is written and the workbook gets exactly one report line.

    fuzz/mutants.py --batch build-asan/bin/quillmarch-batch --corpus ../shared/corpus --count 1000
    fuzz/mutants.py --batch build-asan/bin/quillmarch-batch --corpus ../shared/corpus --formats xls,xlsb

--formats (default xlsx,xls,xlsb) chooses the sources among the corpus's readable workbooks; .xls
means the BIFF8 ones, the only legacy workbooks the program writes, and needs olefile (Debian's
python3-olefile). The mutants are drawn from a seeded generator, so a run can be repeated; a
failing mutant is kept in the work folder and named in the summary, which counts the outcomes of
each format.
"""
import argparse
import io
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from zlib import error as zlib_error

STAMP = "QMSTAMP"
JOB = """[Quillmarch]
Text1=L{s}
Text2=C{s} &P of &N
Text3=R{s}
Text4=&D {s}
Text5=&F
Text6=&A
Option1=True
Option3=False
Option4=True
Option5=True
Option7=False
Option8=True
Option9=True
Option11=True
""".format(s=STAMP)

SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer")
HEADER_FOOTER = re.compile(rb"<(?:\w+:)?headerFooter\b(?:[^>]*/>|.*?</(?:\w+:)?headerFooter>)", re.S)

FORMATS = ("xlsx", "xls", "xlsb")
FAMILY = {".xlsx": "xlsx", ".xlsm": "xlsx", ".xls": "xls", ".xlsb": "xlsb"}

# BIFF12 record types: a worksheet's header and footer are a BrtBeginHeaderFooter record closed
# by a BrtEndHeaderFooter one. Its custom views (BrtBeginUserShViews, BrtBeginUserShView and
# their ends) hold headers and footers of their own, which are not the sheet's.
BRT_BEGIN_HEADER_FOOTER, BRT_END_HEADER_FOOTER = 479, 480
BRT_VIEWS_BEGIN, BRT_VIEWS_END = {422, 423}, {424, 425}
# The records the stamp reads or writes around, which the record mutations aim at half the
# time: a worksheet's beginning and end, its properties, sheet data, custom views, margins,
# print options, page setup and header/footer; the workbook's sheet list.
BIFF12_AIMED = {129, 130, 147, 145, 146, 422, 423, 424, 425, 476, 477, 478, 479, 480, 143, 156, 144}

# BIFF8 record types.
HEADER, FOOTER, HEADER_FOOTER_EXT = 0x0014, 0x0015, 0x089C
BOUND_SHEET, INDEX, BOF, EOF = 0x0085, 0x020B, 0x0809, 0x000A
FILEPASS = 0x002F
# A custom view (UserSViewBegin to UserSViewEnd) or an embedded chart (a BOF to its EOF inside a
# sheet) holds a header and footer of its own, which are not the sheet's.
USER_VIEW_BEGIN, USER_VIEW_END = 0x01AA, 0x01AB
# The records the stamp reads or writes around, which the record mutations aim at half the time:
# BOF, EOF, BoundSheet8, SETUP, the margins, HCENTER and VCENTER, the header and footer records,
# INDEX, DBCELL, WSBOOL, custom views, FILEPASS and CONTINUE.
BIFF8_AIMED = {BOF, EOF, BOUND_SHEET, 0x00A1, 0x0026, 0x0027, 0x0028, 0x0029, 0x0083, 0x0084, HEADER, FOOTER,
               HEADER_FOOTER_EXT, INDEX, 0x00D7, 0x0081, USER_VIEW_BEGIN, USER_VIEW_END, 0x002F, 0x003C}


def family(path):
    return FAMILY.get(os.path.splitext(path)[1].lower())


def need_olefile():
    try:
        import olefile
    except ImportError:
        sys.exit("fuzz/mutants.py: the .xls mutants need olefile (Debian's python3-olefile)")
    return olefile


# ---- zip packages: .xlsx, .xlsm, .xlsb ----

def read_package(path):
    with zipfile.ZipFile(path) as z:
        return [(info, z.read(info.filename)) for info in z.infolist()]


def write_package(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for info, data in entries:
            copy = zipfile.ZipInfo(info.filename, date_time=info.date_time)
            copy.compress_type = zipfile.ZIP_DEFLATED
            copy.external_attr = info.external_attr
            z.writestr(copy, data)
    return out.getvalue()


def is_worksheet(name):
    # Some producers write the entry names with backslashes.
    return re.fullmatch(r"xl/worksheets/[^/]+\.xml", name.replace("\\", "/")) is not None


def content_types(z):
    """The package's [Content_Types].xml, or nothing where it is missing or cannot be read."""
    try:
        return z.read("[Content_Types].xml")
    except (KeyError, zipfile.BadZipFile, OSError, EOFError, zlib_error, NotImplementedError, ValueError):
        return b""


def typed_parts(types, suffix):
    """The names of the parts whose override in [Content_Types].xml has a type ending in suffix."""
    found = set()
    for override in re.finditer(rb"<(?:\w+:)?Override\b[^>]*>", types):
        name = re.search(rb'PartName="/?([^"]*)"', override.group(0))
        content = re.search(rb'ContentType="([^"]*)"', override.group(0))
        if name and content and content.group(1).endswith(suffix):
            found.add(name.group(1).decode("utf-8", "replace"))
    return found


def xml_worksheets(names, types):
    """Which of an .xlsx package's entries are worksheets: xl/worksheets/*.xml, and whatever else
    its content types call a worksheet (some producers keep the parts in another folder)."""
    typed = typed_parts(types, b"spreadsheetml.worksheet+xml")
    return {name for name in names if is_worksheet(name) or name in typed}


def binary_worksheets(names, types):
    """Which of an .xlsb package's entries are worksheets: xl/worksheets/*.bin, and whatever else
    its content types call a worksheet (some producers keep the parts in another folder)."""
    typed = typed_parts(types, b"ms-excel.worksheet")
    return {name for name in names if re.fullmatch(r"xl/worksheets/[^/]+\.bin", name.replace("\\", "/")) or name in typed}


def record_parts(names, types):
    """Which of an .xlsb package's entries are its worksheets and its workbook part."""
    typed = typed_parts(types, b"sheet.binary.macroEnabled.main")
    return binary_worksheets(names, types) | {name for name in names if name == "xl/workbook.bin" or name in typed}


def pick_part(rng, entries, want=None):
    names = [i for i, (info, _) in enumerate(entries) if info.filename.endswith((".xml", ".rels"))]
    if want:
        chosen = [i for i in names if want(entries[i][0].filename)]
        names = chosen or names
    return rng.choice(names) if names else None


def raw_mutation(rng, kind, raw):
    """The file's bytes flipped here and there, or the file cut short."""
    if kind == "raw-flip":
        data = bytearray(raw)
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        return bytes(data)
    return raw[:rng.randrange(1, len(raw))]


def mutate_xlsx(rng, source):
    """Returns (kind, bytes of the mutant)."""
    raw = open(source, "rb").read()
    kind = rng.choice(["byte", "byte", "cut-part", "doctype", "entity", "sheet-twice", "sheet-nowhere",
                       "utf16", "drop-part", "raw-flip", "raw-cut"])
    if kind in ("raw-flip", "raw-cut"):
        return kind, raw_mutation(rng, kind, raw)
    entries = read_package(source)
    if kind in ("byte", "cut-part"):
        k = pick_part(rng, entries)
        info, data = entries[k]
        if not data:
            return kind, raw
        if kind == "byte":
            data = bytearray(data)
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] = ord(rng.choice('<>"&/=\0 x\x80\xff'))
            data = bytes(data)
        else:
            data = data[:rng.randrange(len(data))]
        entries[k] = (info, data)
    elif kind in ("doctype", "entity", "utf16"):
        k = pick_part(rng, entries, is_worksheet)
        info, data = entries[k]
        body = re.sub(rb"^<\?xml[^>]*\?>\s*", b"", data)
        if kind == "doctype":
            data = b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE worksheet [<!ENTITY e "x">]>' + body
        elif kind == "entity":
            laughs = "".join('<!ENTITY l%d "&l%d;&l%d;&l%d;&l%d;">' % (n, n - 1, n - 1, n - 1, n - 1) for n in range(1, 12))
            data = ('<?xml version="1.0"?><!DOCTYPE w [<!ENTITY l0 "ha">' + laughs + "]>").encode() + body
        else:
            text = b'<?xml version="1.0" encoding="UTF-16"?>' + body
            data = b"\xff\xfe" + text.decode("utf-8", "replace").encode("utf-16-le")
        entries[k] = (info, data)
    elif kind in ("sheet-twice", "sheet-nowhere"):
        k = pick_part(rng, entries, lambda n: n == "xl/workbook.xml")
        info, data = entries[k]
        sheets = list(re.finditer(rb"<(?:\w+:)?sheet\b[^>]*/>", data))
        if not sheets:
            return kind, raw
        sheet = rng.choice(sheets)
        if kind == "sheet-twice":
            copy = re.sub(rb'name="[^"]*"', b'name="Again"', sheet.group(0))
            copy = re.sub(rb'sheetId="\d+"', b'sheetId="9999"', copy)
            data = data[:sheet.end()] + copy + data[sheet.end():]
        else:
            changed = re.sub(rb'(r:id|\w+:id)="[^"]*"', b'\\1="rIdNowhere"', sheet.group(0))
            data = data[:sheet.start()] + changed + data[sheet.end():]
        entries[k] = (info, data)
    elif kind == "drop-part":
        k = pick_part(rng, entries, is_worksheet)
        del entries[k]
    return kind, write_package(entries)


def biff12_records(data):
    """The BIFF12 records of a part as (start, type, bytes of the whole record), and the bytes
    past the last whole record. A record's type takes one or two bytes and its length one to
    four, seven bits a byte, the high bit saying another byte follows."""
    records = []
    pos = 0
    while pos < len(data):
        start = at = pos
        fields = []
        for most in (2, 4):
            value = 0
            for i in range(most):
                if at >= len(data):
                    return records, data[start:]
                byte = data[at]
                at += 1
                value |= (byte & 0x7F) << (7 * i)
                if not byte & 0x80:
                    break
            else:
                return records, data[start:]
            fields.append(value)
        rtype, length = fields
        if at + length > len(data):
            return records, data[start:]
        records.append((start, rtype, data[start:at + length]))
        pos = at + length
    return records, b""


def biff12_varint(value):
    out = bytearray()
    while True:
        out.append((value & 0x7F) | (0x80 if value > 0x7F else 0))
        value >>= 7
        if not value:
            return bytes(out)


def aimed(rng, records, types):
    """A record, half the time one of the given types where the part has one."""
    chosen = [r for r in records if r[1] in types]
    return rng.choice(chosen if chosen and rng.random() < 0.5 else records)


def wild_byte(rng):
    return rng.choice((0x00, 0x7F, 0x80, 0xFF, rng.randrange(256)))


def mutate_xlsb(rng, source):
    """Returns (kind, bytes of the mutant)."""
    raw = open(source, "rb").read()
    kind = rng.choice(["byte", "byte", "cut-part", "record-length", "record-length", "drop-sheet",
                       "raw-flip", "raw-cut"])
    if kind in ("raw-flip", "raw-cut"):
        return kind, raw_mutation(rng, kind, raw)
    entries = read_package(source)
    names = [info.filename for info, _ in entries]
    types = next((data for info, data in entries if info.filename == "[Content_Types].xml"), b"")
    record_names, sheet_names = record_parts(names, types), binary_worksheets(names, types)
    parts = [i for i, (info, data) in enumerate(entries) if info.filename in record_names and data]
    sheets = [i for i in parts if entries[i][0].filename in sheet_names]
    if not parts:
        return kind, raw
    if kind == "drop-sheet":
        del entries[rng.choice(sheets or parts)]
        return kind, write_package(entries)
    k = rng.choice(parts)
    info, data = entries[k]
    records, _ = biff12_records(data)
    if kind == "byte":
        data = bytearray(data)
        if records and rng.random() < 0.5:
            # Within one record, half the time within its type and length.
            start, _, whole = aimed(rng, records, BIFF12_AIMED)
            span = min(len(whole), 8) if rng.random() < 0.5 else len(whole)
            for _ in range(rng.randint(1, 4)):
                data[start + rng.randrange(span)] = wild_byte(rng)
        else:
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] = wild_byte(rng)
        data = bytes(data)
    elif kind == "cut-part":
        data = data[:rng.randrange(len(data))]
    elif records:
        start, _, whole = aimed(rng, records, BIFF12_AIMED)
        type_size = 1 if whole[0] < 0x80 else 2
        length_size = 1
        while whole[type_size + length_size - 1] & 0x80:
            length_size += 1
        length = len(whole) - type_size - length_size
        # A byte over or under, nothing (or something where there was nothing), the largest
        # length, any, or four bytes that each say another follows.
        wrong = rng.choice([biff12_varint(length + 1), biff12_varint(abs(length - 1)), biff12_varint(0 if length else 5),
                            biff12_varint((1 << 28) - 1), biff12_varint(rng.randrange(1 << 21)), b"\xff\xff\xff\xff"])
        data = data[:start + type_size] + wrong + data[start + type_size + length_size:]
    entries[k] = (info, data)
    return kind, write_package(entries)


def raw_entries(path):
    """Each entry's name, CRC field and stored (compressed) bytes, as the file holds them."""
    out = []
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for info in z.infolist():
            f.seek(info.header_offset)
            header = f.read(30)
            name_length = int.from_bytes(header[26:28], "little")
            extra_length = int.from_bytes(header[28:30], "little")
            f.seek(info.header_offset + 30 + name_length + extra_length)
            out.append((info.filename, info.CRC, f.read(info.compress_size)))
    return out


def without_xml_header_footer(name, old, new):
    """Whether a changed .xlsx worksheet differs outside <headerFooter>, and whether it is stamped."""
    if HEADER_FOOTER.sub(b"", old) != HEADER_FOOTER.sub(b"", new):
        return "%s differs outside <headerFooter>" % name, False
    return None, STAMP.encode() in new


def without_biff12_header_footer(data):
    """The part's records but the sheet's header/footer blocks (those outside custom views), the
    bytes past the last whole record, and the blocks taken out."""
    records, tail = biff12_records(data)
    kept, taken = [], b""
    after_begin = False
    views = 0
    for _, rtype, whole in records:
        if not views and (rtype == BRT_BEGIN_HEADER_FOOTER or (rtype == BRT_END_HEADER_FOOTER and after_begin)):
            after_begin = rtype == BRT_BEGIN_HEADER_FOOTER
            taken += whole
            continue
        after_begin = False
        views += rtype in BRT_VIEWS_BEGIN
        views -= views > 0 and rtype in BRT_VIEWS_END
        kept.append(whole)
    return kept, tail, taken


def without_binary_header_footer(name, old, new):
    """Whether a changed .xlsb worksheet differs outside its header/footer records, and whether
    it is stamped."""
    old_kept, old_tail, _ = without_biff12_header_footer(old)
    new_kept, new_tail, new_taken = without_biff12_header_footer(new)
    if old_kept != new_kept or old_tail != new_tail:
        return "%s differs outside its header and footer records" % name, False
    return None, STAMP.encode("utf-16-le") in new_taken


def faithful_package(mutant, output, fmt):
    """A sentence saying how the output differs from the mutant beyond its headers and footers.

    Entries the stamp does not touch must be the mutant's stored bytes (a damaged one stays as
    damaged as it was: nothing but the headers and footers is the program's business); the
    worksheets must equal the mutant's outside their headers and footers."""
    try:
        with zipfile.ZipFile(mutant) as z:
            names, types = z.namelist(), content_types(z)
    except (zipfile.BadZipFile, OSError) as e:
        return "the mutant was written, yet it is not a zip package: %s" % e
    if fmt == "xlsx":
        sheets, same_outside = xml_worksheets(names, types), without_xml_header_footer
    else:
        sheets, same_outside = binary_worksheets(names, types), without_binary_header_footer
    try:
        before = raw_entries(mutant)
        after = raw_entries(output)
    except (zipfile.BadZipFile, OSError) as e:
        return "the output is not a zip package: %s" % e
    if [name for name, _, _ in before] != [name for name, _, _ in after]:
        return "the output's entries differ from the workbook's"
    stamped = False
    with zipfile.ZipFile(mutant) as old_zip, zipfile.ZipFile(output) as new_zip:
        for (name, old_crc, old_raw), (_, new_crc, new_raw) in zip(before, after):
            if old_crc == new_crc and old_raw == new_raw:
                continue
            if name not in sheets:
                return "%s differs" % name
            try:
                old, new = old_zip.read(name), new_zip.read(name)
            except (zipfile.BadZipFile, OSError, EOFError, zlib_error) as e:
                return "%s was changed, and cannot be read: %s" % (name, e)
            problem, has_stamp = same_outside(name, old, new)
            if problem:
                return problem
            stamped = stamped or has_stamp
    if not stamped and any(name in sheets for name, _, _ in before):
        return "no worksheet carries the stamp"
    return None


# ---- compound files: .xls ----

def workbook_stream(ole):
    """The path of the Workbook stream (the "Book" one of older writers) in the compound file."""
    names = {entry[0].lower(): entry for entry in ole.listdir() if len(entry) == 1}
    return names.get("workbook") or names.get("book")


def biff8_records(data):
    """The BIFF8 records of a stream as (start, type, bytes of the whole record), and the bytes
    past the last whole record. A record is its 2-byte type, its 2-byte length and that many
    bytes."""
    records = []
    pos = 0
    while pos + 4 <= len(data):
        rtype, length = struct.unpack_from("<HH", data, pos)
        if pos + 4 + length > len(data):
            break
        records.append((pos, rtype, data[pos:pos + 4 + length]))
        pos += 4 + length
    return records, data[pos:]


def mutate_xls(rng, source):
    """Returns (kind, bytes of the mutant)."""
    olefile = need_olefile()
    raw = open(source, "rb").read()
    kind = rng.choice(["stream-byte", "stream-byte", "record-length", "record-length", "raw-flip", "raw-cut"])
    if kind in ("raw-flip", "raw-cut"):
        return kind, raw_mutation(rng, kind, raw)
    copy = io.BytesIO(raw)
    ole = olefile.OleFileIO(copy, write_mode=True)
    path = workbook_stream(ole)
    data = bytearray(ole.openstream(path).read())
    records, _ = biff8_records(bytes(data))
    if kind == "stream-byte":
        if records and rng.random() < 0.5:
            start, _, whole = aimed(rng, records, BIFF8_AIMED)
            span = 4 if rng.random() < 0.5 else len(whole)
            for _ in range(rng.randint(1, 4)):
                data[start + rng.randrange(span)] = wild_byte(rng)
        else:
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] = wild_byte(rng)
    elif records:
        start, _, whole = aimed(rng, records, BIFF8_AIMED)
        length = len(whole) - 4
        # A byte over or under, nothing (or something where there was nothing), the largest,
        # one past the 8,224 bytes a record may hold, or any.
        wrong = rng.choice([length + 1, abs(length - 1), 0 if length else 4, 0xFFFF, 8225, rng.randrange(0x10000)])
        struct.pack_into("<H", data, start + 2, wrong)
    ole.write_stream(path, bytes(data))
    mutant = copy.getvalue()
    ole.close()
    return kind, mutant


def compound_streams(path):
    """Every stream of the compound file by its path, its storages, and the Workbook stream's path.

    A file whose last sector is cut short (some writers leave out its end) is read with the
    missing bytes as zeros, the mutant and the output alike."""
    olefile = need_olefile()
    data = open(path, "rb").read()
    shift = int.from_bytes(data[30:32], "little") if len(data) >= 512 else 0
    if 7 <= shift <= 16 and (len(data) - 512) % (1 << shift):
        data += bytes((1 << shift) - (len(data) - 512) % (1 << shift))
    with olefile.OleFileIO(io.BytesIO(data)) as ole:
        streams = {"/".join(entry): ole.openstream(entry).read() for entry in ole.listdir(streams=True, storages=False)}
        storages = sorted("/".join(entry) for entry in ole.listdir(streams=False, storages=True))
        book = workbook_stream(ole)
    return streams, storages, "/".join(book) if book else None


def biff8_substreams(data):
    """Where the stream's substreams begin: the globals at 0, and each sheet at the BOF record a
    BoundSheet8 record of the globals names (its lbPlyPos). A position that names no BOF record
    begins nothing."""
    starts = {0}
    records, _ = biff8_records(data)
    for _, rtype, whole in records:
        if rtype == EOF:  # the globals' end
            break
        if rtype == BOUND_SHEET and len(whole) >= 8:
            position = struct.unpack_from("<I", whole, 4)[0]
            if 0 < position <= len(data) - 4 and struct.unpack_from("<H", data, position)[0] == BOF:
                starts.add(position)
    return sorted(starts)


def is_protected(data):
    """Whether the stream's globals hold a FILEPASS record: its records' data are encrypted."""
    records, _ = biff8_records(data)
    for _, rtype, _ in records:
        if rtype == FILEPASS:
            return True
        if rtype == EOF:
            return False
    return False


def without_biff8_header_footer(data, protected=False):
    """The stream but the sheets' own HEADER, FOOTER and HeaderFooter records (those outside
    custom views and embedded charts), as a list of pieces: each substream's records, with their
    stream positions set to zero, and the bytes of the substream past its last whole record.
    Also each piece's place in the stream, each position set aside (its value, the index of its
    piece, its place in the piece), the HEADER and FOOTER records taken out, and how many
    BoundSheet8 records name a worksheet.

    The stream is read a substream at a time, as the program reads it: a record whose length
    runs past its substream's end leaves the rest of that substream as bytes, and the next
    substream is read from its own beginning.

    A protected stream is saved encrypted again under a fresh salt: only what stays in the clear
    can be compared, each record's type and length and the BoundSheet8 positions, so the rest of
    its records' data and its runs of bytes are zeroed (and the worksheets are not counted)."""
    pieces, starts, positions, texts = [], [], [], []
    worksheets = 0
    bounds = biff8_substreams(data) + [len(data)]
    for begin, end in zip(bounds, bounds[1:]):
        records, tail = biff8_records(data[begin:end])
        depth = views = 0
        ended = False  # past the substream's own EOF: what follows is no sheet the program reads
        for start, rtype, whole in records:
            if rtype in (HEADER, FOOTER, HEADER_FOOTER_EXT) and depth <= 1 and not views:
                if rtype != HEADER_FOOTER_EXT:
                    texts.append(whole)
                continue
            depth += rtype == BOF
            if depth > 0 and rtype == EOF:
                depth -= 1
                ended = ended or depth == 0
            views += rtype == USER_VIEW_BEGIN
            views -= views > 0 and rtype == USER_VIEW_END
            if rtype == BOUND_SHEET:
                places = [4] if len(whole) >= 8 else []
                worksheets += len(whole) > 9 and whole[9] == 0
            elif rtype == INDEX and not ended and not protected:
                places = list(range(16, len(whole) - 3, 4))
            else:
                places = []
            if places:
                whole = bytearray(whole)
                for at in places:
                    positions.append((struct.unpack_from("<I", whole, at)[0], len(pieces), at))
                    whole[at:at + 4] = bytes(4)
                whole = bytes(whole)
            if protected:
                # A BoundSheet8 record keeps its position in the clear, and only that.
                clear = 8 if rtype == BOUND_SHEET else 4
                whole = whole[:clear] + bytes(max(len(whole) - clear, 0))
            pieces.append(whole)
            starts.append(begin + start)
        if tail:
            pieces.append(bytes(len(tail)) if protected else tail)
            starts.append(end - len(tail))
    return pieces, starts, positions, texts, worksheets


def faithful_compound(mutant, output):
    """A sentence saying how the output differs from the mutant beyond its headers and footers."""
    # olefile meets damaged files here, and may fail in any way.
    try:
        old_streams, old_storages, book = compound_streams(mutant)
    except Exception as e:
        return "the mutant was written, yet olefile cannot read it: %r" % e
    try:
        new_streams, new_storages, new_book = compound_streams(output)
    except Exception as e:
        return "the output is not a compound file olefile reads: %r" % e
    if sorted(old_streams) != sorted(new_streams) or old_storages != new_storages:
        return "the output's directory differs from the workbook's"
    if book is None or new_book != book:
        return "the output's Workbook stream is not the workbook's"
    for name in sorted(old_streams):
        if name != book and old_streams[name] != new_streams[name]:
            return "stream %a differs" % name
    protected = is_protected(old_streams[book])
    if protected != is_protected(new_streams[book]):
        said = {True: "protected", False: "not protected"}
        return "the output's Workbook stream is %s, where the workbook's is %s" % (said[not protected], said[protected])
    old_pieces, old_starts, old_positions, _, worksheets = without_biff8_header_footer(old_streams[book], protected)
    new_pieces, new_starts, new_positions, texts, _ = without_biff8_header_footer(new_streams[book], protected)
    if old_pieces != new_pieces:
        for n, (a, b) in enumerate(zip(old_pieces, new_pieces)):
            if a != b:
                return "the Workbook stream differs outside its headers and footers, at stream position %d " \
                       "(%d in the output)" % (old_starts[n], new_starts[n])
        return "the Workbook stream differs outside its headers and footers: %d records or runs of bytes, " \
               "against %d" % (len(new_pieces), len(old_pieces))
    # A position that named the start of a record kept must name the same record now.
    piece_at = {start: n for n, start in enumerate(old_starts)}
    for (old_position, index, at), (new_position, _, _) in zip(old_positions, new_positions):
        if old_position in piece_at and new_position != new_starts[piece_at[old_position]]:
            return "the record at stream position %d (type 0x%04X) names position %d at its byte %d, where the " \
                   "workbook's named its record at %d" % (new_starts[index], struct.unpack_from("<H", old_pieces[index])[0],
                                                          new_position, at - 4, old_position)
    # A protected workbook's texts are encrypted: the tests of protected workbooks read them.
    stamp = (STAMP.encode("latin-1"), STAMP.encode("utf-16-le"))
    if worksheets and not protected and not any(s in text for text in texts for s in stamp):
        return "no HEADER or FOOTER record carries the stamp"
    return None


# The reports a saved workbook may come with: a text over Excel's limit (that section is left as
# it was), and a sheet entry that is no worksheet (left as it is).
ALLOWED_REPORTS = ("255 characters", "so it is not a worksheet; it is left as it is.")
NOTHING_STAMPED = ("no worksheet carries the stamp", "no HEADER or FOOTER record carries the stamp")


def lists_no_worksheet(batch, mutant, env):
    """Whether the program lists no worksheet in the workbook (its listing has a heading only)."""
    r = subprocess.run([batch, "--list", "--format", "csv", mutant], capture_output=True, text=True,
                       errors="replace", timeout=60, env=env)
    return r.returncode == 0 and len(r.stdout.splitlines()) == 1


def faithful(mutant, output, fmt):
    return faithful_compound(mutant, output) if fmt == "xls" else faithful_package(mutant, output, fmt)


# ---- the run ----

def readable(path, fmt):
    """Whether a corpus file serves as a source: a zip package, or a compound file whose Workbook
    stream reads whole and begins with a BIFF8 BOF record."""
    try:
        if fmt != "xls":
            read_package(path)
            return True
        olefile = need_olefile()
        if not olefile.isOleFile(path):
            return False
        with olefile.OleFileIO(path) as ole:
            book = workbook_stream(ole)
            if not book:
                return False
            # The stream is read whole, or olefile could not write a changed one back.
            stream = ole.openstream(book).read()
            whole = len(stream) == ole.get_size(book)
        return whole and len(stream) >= 6 and struct.unpack_from("<HHH", stream)[::2] == (BOF, 0x0600)
    except (zipfile.BadZipFile, OSError, NotImplementedError, ValueError, IndexError, struct.error):
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--batch", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--formats", default=",".join(FORMATS),
                        help="the source formats, a comma list of xlsx (with .xlsm), xls and xlsb (default: all)")
    parser.add_argument("--work", default=None, help="folder for the mutants (default: a temporary one)")
    args = parser.parse_args()
    formats = [f.strip().lstrip(".").lower() for f in args.formats.split(",") if f.strip()]
    if not formats or any(f not in FORMATS for f in formats):
        parser.error("--formats takes a comma list of %s" % ", ".join(FORMATS))

    sources = sorted(os.path.join(d, f) for d, _, fs in os.walk(args.corpus) for f in fs
                     if family(f) in formats and os.path.getsize(os.path.join(d, f)) < (4 << 20))
    sources = [s for s in sources if readable(s, family(s))]
    if not sources:
        sys.exit("fuzz/mutants.py: no readable %s workbook under %s" % (" or ".join("." + f for f in formats), args.corpus))

    work = args.work or tempfile.mkdtemp(prefix="qm-mutants-")
    os.makedirs(work, exist_ok=True)
    settings = os.path.join(work, "job.ini")
    with open(settings, "w") as f:
        f.write(JOB)
    rng = random.Random(args.seed)
    mutate = {"xlsx": mutate_xlsx, "xls": mutate_xls, "xlsb": mutate_xlsb}
    failures = []
    outcomes = {f: {"stamped": 0, "refused": 0, "failed": 0} for f in formats}
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1", UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1")
    for n in range(args.count):
        source = rng.choice(sources)
        fmt = family(source)
        kind, data = mutate[fmt](rng, source)
        folder = os.path.join(work, "m%04d" % n)
        os.makedirs(os.path.join(folder, "out"))
        mutant = os.path.join(folder, "book" + os.path.splitext(source)[1].lower())
        with open(mutant, "wb") as f:
            f.write(data)
        output = os.path.join(folder, "out", os.path.basename(mutant))
        what = "%s (%s of %s)" % (mutant, kind, os.path.relpath(source, args.corpus))
        try:
            r = subprocess.run([args.batch, "--settings", settings, "--output", os.path.join(folder, "out"), mutant],
                               capture_output=True, text=True, errors="replace", timeout=args.timeout, env=env)
        except subprocess.TimeoutExpired:
            failures.append(what + ": no end within %g s" % args.timeout)
            outcomes[fmt]["failed"] += 1
            continue
        problem = None
        outcome = None
        reports = [line for line in r.stderr.splitlines() if line.startswith("quillmarch-batch: ")]
        if any(mark in r.stderr for mark in SANITIZER_MARKS):
            problem = "a sanitizer report:\n" + r.stderr[-3000:]
        elif r.returncode not in (0, 1):
            problem = "exit status %d:\n%s" % (r.returncode, r.stderr[-2000:])
        elif os.path.exists(output):
            problem = faithful(mutant, output, fmt)
            if problem in NOTHING_STAMPED and lists_no_worksheet(args.batch, mutant, env):
                problem = None  # a workbook of no worksheets is saved as it is
            if not problem and any(not any(a in line for a in ALLOWED_REPORTS) for line in reports):
                problem = "written after a report: " + "; ".join(reports)
            outcome = "stamped"
        else:
            if r.returncode != 1 or len(reports) != 1:
                problem = "no output, and %d report lines (exit %d): %s" % (len(reports), r.returncode, r.stderr[-2000:])
            outcome = "refused"
        outcomes[fmt]["failed" if problem else outcome] += 1
        if problem:
            failures.append(what + ": " + problem)
        else:
            shutil.rmtree(folder)

    print("%d mutants of %d workbooks: %d stamped faithfully, %d refused whole, %d failed; %s"
          % (args.count, len(sources), sum(o["stamped"] for o in outcomes.values()),
             sum(o["refused"] for o in outcomes.values()), len(failures),
             "; ".join(".%s: %d stamped, %d refused, %d failed" % (f, o["stamped"], o["refused"], o["failed"])
                       for f, o in outcomes.items())))
    for f in failures[:50]:
        print("FAILED " + f)
    if not failures and not args.work:
        shutil.rmtree(work)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
