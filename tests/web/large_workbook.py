#!/usr/bin/python3
"""Writes a workbook too large for the page to read before its run and for the engine to read
whole (over 8 MB): one worksheet of ROWS rows of random numbers, deflated, with a header.

usage: large_workbook.py PATH ROWS
"""
import random
import sys
import zipfile

NS = "http://schemas.openxmlformats.org/"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
PARTS = {
    "[Content_Types].xml": HEAD + '<Types xmlns="%spackage/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>' % NS,
    "_rels/.rels": HEAD + '<Relationships xmlns="%spackage/2006/relationships"><Relationship Id="rId1" '
    'Type="%sofficeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (NS, NS),
    "xl/workbook.xml": HEAD + '<workbook xmlns="%sspreadsheetml/2006/main" '
    'xmlns:r="%sofficeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
    '</sheets></workbook>' % (NS, NS),
    "xl/_rels/workbook.xml.rels": HEAD + '<Relationships xmlns="%spackage/2006/relationships"><Relationship '
    'Id="rId1" Type="%sofficeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
    '</Relationships>' % (NS, NS),
}


def main(path, rows):
    random.seed(7)
    sheet = [HEAD + '<worksheet xmlns="%sspreadsheetml/2006/main"><sheetData>' % NS]
    for r in range(1, rows + 1):
        sheet.append('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>%.6f</v></c></row>'
                     % (r, r, random.getrandbits(40), r, random.random()))
    sheet.append('</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" '
                 'footer="0.3"/><headerFooter><oddHeader>&amp;LOld</oddHeader></headerFooter></worksheet>')
    with zipfile.ZipFile(path, "w") as z:
        for name, data in list(PARTS.items()) + [("xl/worksheets/sheet1.xml", "".join(sheet))]:
            z.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data, zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], int(sys.argv[2]))
