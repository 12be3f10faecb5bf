#!/usr/bin/env bash
# Makes the workbooks of this folder whose dates are ISO 8601 texts (cells
# of type "d"), once. openpyxl writes one book twice, with iso_dates and
# without (serial numbers under date formats): the sheet "明细" holds the
# text 0101 in A1, the date 2013-05-01 in A2, 2013-05-02 09:30 in A3 and
# 12:30 in A4. strict.xlsx is what Excel's "Strict Open XML Spreadsheet"
# saves of such a sheet: the Strict namespaces and relationship types, every
# date a "d" cell, the workbook part ending with Excel's extension list.
# strict-times.xlsx is made by hand as Excel saves times in that format: a
# length of time under an elapsed format as an xsd:duration, the serial 0
# as its day in the 1900 date base system the book declares, 1899-12-30;
# openpyxl-strict-times.xlsx holds the same cells under the same formats as
# serials. Its sheet "明细" holds 2013-05-02 09:30:15 in A1 under
# yyyy-mm-dd; 24, 0, 1392 hours and 9:15:03 in A2 to A5 under [h]:mm:ss
# and [h]:mm; the day 0 in C1 under yyyy-mm-dd, its 09:30 in C2 under
# hh:mm:ss and in C3 under yyyy-mm-dd hh:mm:ss.
# Needs python3-openpyxl; the results are committed, so tests need none of
# it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 - "$here" <<'PY'
import datetime, sys, zipfile
here = sys.argv[1]

from openpyxl import Workbook

for iso, name in ((True, "openpyxl-iso-dates.xlsx"), (False, "openpyxl-serial-dates.xlsx")):
    wb = Workbook(iso_dates=iso)
    ws = wb.active
    ws.title = "明细"
    ws["A1"] = "0101"
    ws["A2"] = datetime.date(2013, 5, 1)
    ws["A3"] = datetime.datetime(2013, 5, 2, 9, 30)
    ws["A4"] = datetime.time(12, 30)
    wb.save(f"{here}/{name}")

main = "http://purl.oclc.org/ooxml/spreadsheetml/main"
rel = "http://purl.oclc.org/ooxml/officeDocument/relationships"
pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
sml = "application/vnd.openxmlformats-officedocument.spreadsheetml"
head = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
# The extension list Excel 16 ends every Strict workbook part with: two
# workbookPr of its own namespaces, neither of which names a date base.
extensions = ('<extLst><ext uri="{79F54976-1DA5-4618-B147-4CDE4B953A38}" '
              'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:workbookPr/></ext>'
              '<ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" '
              'xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">'
              '<x15:workbookPr chartTrackingRefBase="1"/></ext></extLst>')


def strict_book(name, num_fmts, cell_xfs, rows, dimension, strings=None):
    """A Strict book of the sheet "明细" with those formats and rows."""
    shared = strings is not None
    parts = {
        "[Content_Types].xml":
            f'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            f'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            f'<Default Extension="xml" ContentType="application/xml"/>'
            f'<Override PartName="/xl/workbook.xml" ContentType="{sml}.sheet.main+xml"/>'
            f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{sml}.worksheet+xml"/>'
            f'<Override PartName="/xl/styles.xml" ContentType="{sml}.styles+xml"/>'
            + (f'<Override PartName="/xl/sharedStrings.xml" ContentType="{sml}.sharedStrings+xml"/>'
               if shared else '') + '</Types>',
        "_rels/.rels":
            f'<Relationships xmlns="{pkg}"><Relationship Id="rId1" Type="{rel}/officeDocument" '
            f'Target="xl/workbook.xml"/></Relationships>',
        "xl/_rels/workbook.xml.rels":
            f'<Relationships xmlns="{pkg}">'
            f'<Relationship Id="rId3" Type="{rel}/styles" Target="styles.xml"/>'
            + (f'<Relationship Id="rId4" Type="{rel}/sharedStrings" Target="sharedStrings.xml"/>'
               if shared else '') +
            f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/workbook.xml":
            f'<workbook xmlns="{main}" xmlns:r="{rel}" conformance="strict"><workbookPr dateCompatibility="0"/>'
            f'<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="16384" windowHeight="8192"/></bookViews>'
            f'<sheets><sheet name="明细" sheetId="1" r:id="rId1"/></sheets>{extensions}</workbook>',
        "xl/styles.xml":
            f'<styleSheet xmlns="{main}"><numFmts count="{num_fmts.count("<numFmt ")}">{num_fmts}'
            f'</numFmts><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            f'<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
            f'<borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>'
            f'<cellXfs count="{cell_xfs.count("<xf ")}">{cell_xfs}</cellXfs></styleSheet>',
        "xl/worksheets/sheet1.xml":
            f'<worksheet xmlns="{main}" xmlns:r="{rel}"><dimension ref="{dimension}"/><sheetData>{rows}'
            f'</sheetData></worksheet>',
    }
    if shared:
        items = "".join(f"<si><t>{s}</t></si>" for s in strings)
        parts["xl/sharedStrings.xml"] = \
            f'<sst xmlns="{main}" count="{len(strings)}" uniqueCount="{len(strings)}">{items}</sst>'
        # in the order Excel writes them
        parts = {k: parts[k] for k in ["[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                       "xl/workbook.xml", "xl/styles.xml", "xl/sharedStrings.xml",
                                       "xl/worksheets/sheet1.xml"]}
    with zipfile.ZipFile(f"{here}/{name}", "w", zipfile.ZIP_DEFLATED) as book:
        for part, text in parts.items():
            info = zipfile.ZipInfo(part, (2013, 5, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            book.writestr(info, head + text)


strict_book(
    "strict.xlsx", '<numFmt numFmtId="164" formatCode="yyyy/m/d\\ h:mm"/>',
    '<xf numFmtId="0" xfId="0"/><xf numFmtId="14" xfId="0" applyNumberFormat="1"/>'
    '<xf numFmtId="164" xfId="0" applyNumberFormat="1"/><xf numFmtId="20" xfId="0" applyNumberFormat="1"/>',
    '<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
    '<row r="2"><c r="A2" s="1" t="d"><v>2013-05-01T00:00:00</v></c></row>'
    '<row r="3"><c r="A3" s="2" t="d"><v>2013-05-02T09:30:00</v></c></row>'
    '<row r="4"><c r="A4" s="3" t="d"><v>12:30:00</v></c></row>', "A1:A4", ["0101"])

times = [  # reference, format, value (openpyxl's day 0 is 1899-12-31), what Strict writes
    ("A1", "yyyy-mm-dd", datetime.datetime(2013, 5, 2, 9, 30, 15), "2013-05-02T09:30:15"),
    ("A2", "[h]:mm:ss", datetime.timedelta(hours=24), "PT24H0M0.000S"),
    ("A3", "[h]:mm:ss", datetime.timedelta(0), "PT0H0M0.000S"),
    ("A4", "[h]:mm", datetime.timedelta(hours=1392), "PT1392H0M0.000S"),
    ("A5", "[h]:mm:ss", datetime.timedelta(hours=9, minutes=15, seconds=3), "PT9H15M3.000S"),
    ("C1", "yyyy-mm-dd", datetime.datetime(1899, 12, 31), "1899-12-30"),
    ("C2", "hh:mm:ss", datetime.datetime(1899, 12, 31, 9, 30), "1899-12-30T09:30:00"),
    ("C3", "yyyy-mm-dd hh:mm:ss", datetime.datetime(1899, 12, 31, 9, 30), "1899-12-30T09:30:00"),
]
wb = Workbook()
ws = wb.active
ws.title = "明细"
for ref, code, value, _ in times:
    ws[ref] = value
    ws[ref].number_format = code
wb.save(f"{here}/openpyxl-strict-times.xlsx")

# As Excel numbers them: [h]:mm:ss is built in as 46, the others its own.
codes = {"[h]:mm:ss": 46, "yyyy-mm-dd": 164, "[h]:mm": 165, "hh:mm:ss": 166, "yyyy-mm-dd hh:mm:ss": 167}
order = list(codes)
rows = {}
for ref, code, _, strict in times:
    rows.setdefault(int(ref[1:]), []).append(f'<c r="{ref}" s="{order.index(code) + 1}" t="d"><v>{strict}</v></c>')
strict_book(
    "strict-times.xlsx",
    "".join(f'<numFmt numFmtId="{i}" formatCode="{c}"/>' for c, i in codes.items() if i >= 164),
    '<xf numFmtId="0" xfId="0"/>' + "".join(f'<xf numFmtId="{codes[c]}" xfId="0" applyNumberFormat="1"/>'
                                            for c in order),
    "".join(f'<row r="{r}">{"".join(cs)}</row>' for r, cs in sorted(rows.items())), "A1:C5")
PY
