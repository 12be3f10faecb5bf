#!/usr/bin/env bash
# Makes the workbooks of this folder whose dates are ISO 8601 texts (cells
# of type "d"), once. openpyxl writes one book twice, with iso_dates and
# without (serial numbers under date formats): the sheet "明细" holds the
# text 0101 in A1, the date 2013-05-01 in A2, 2013-05-02 09:30 in A3 and
# 12:30 in A4. strict.xlsx is what Excel's "Strict Open XML Spreadsheet"
# saves of such a sheet: the Strict namespaces and relationship types, every
# date a "d" cell. Needs python3-openpyxl; the results are committed, so
# tests need none of it.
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
parts = {
    "[Content_Types].xml":
        f'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        f'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        f'<Default Extension="xml" ContentType="application/xml"/>'
        f'<Override PartName="/xl/workbook.xml" ContentType="{sml}.sheet.main+xml"/>'
        f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{sml}.worksheet+xml"/>'
        f'<Override PartName="/xl/styles.xml" ContentType="{sml}.styles+xml"/>'
        f'<Override PartName="/xl/sharedStrings.xml" ContentType="{sml}.sharedStrings+xml"/></Types>',
    "_rels/.rels":
        f'<Relationships xmlns="{pkg}"><Relationship Id="rId1" Type="{rel}/officeDocument" '
        f'Target="xl/workbook.xml"/></Relationships>',
    "xl/_rels/workbook.xml.rels":
        f'<Relationships xmlns="{pkg}">'
        f'<Relationship Id="rId3" Type="{rel}/styles" Target="styles.xml"/>'
        f'<Relationship Id="rId4" Type="{rel}/sharedStrings" Target="sharedStrings.xml"/>'
        f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
    "xl/workbook.xml":
        f'<workbook xmlns="{main}" xmlns:r="{rel}" conformance="strict"><workbookPr dateCompatibility="0"/>'
        f'<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="16384" windowHeight="8192"/></bookViews>'
        f'<sheets><sheet name="明细" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/styles.xml":
        f'<styleSheet xmlns="{main}"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy/m/d\\ h:mm"/>'
        f'</numFmts><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
        f'<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
        f'<borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>'
        f'<cellXfs count="4"><xf numFmtId="0" xfId="0"/><xf numFmtId="14" xfId="0" applyNumberFormat="1"/>'
        f'<xf numFmtId="164" xfId="0" applyNumberFormat="1"/><xf numFmtId="20" xfId="0" applyNumberFormat="1"/>'
        f'</cellXfs></styleSheet>',
    "xl/sharedStrings.xml": f'<sst xmlns="{main}" count="1" uniqueCount="1"><si><t>0101</t></si></sst>',
    "xl/worksheets/sheet1.xml":
        f'<worksheet xmlns="{main}" xmlns:r="{rel}"><dimension ref="A1:A4"/><sheetData>'
        f'<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
        f'<row r="2"><c r="A2" s="1" t="d"><v>2013-05-01T00:00:00</v></c></row>'
        f'<row r="3"><c r="A3" s="2" t="d"><v>2013-05-02T09:30:00</v></c></row>'
        f'<row r="4"><c r="A4" s="3" t="d"><v>12:30:00</v></c></row>'
        f'</sheetData></worksheet>',
}
with zipfile.ZipFile(f"{here}/strict.xlsx", "w", zipfile.ZIP_DEFLATED) as book:
    for name, text in parts.items():
        info = zipfile.ZipInfo(name, (2013, 5, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        book.writestr(info, head + text)
PY
