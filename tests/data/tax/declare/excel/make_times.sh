#!/usr/bin/env bash
# Makes the workbooks of this folder that hold moments under formats of
# time, once. openpyxl writes one book twice, with serial numbers and with
# ISO 8601 texts (cells of type "d"); LibreOffice Calc saves the first as
# .xls. The sheet "明细" holds 2013-05-02 09:30:15 in A1 to A6 under
# hh:mm:ss, h:mm AM/PM, mm:ss, h"时"mm"分"ss"秒", [h]:mm:ss and yyyy-mm-dd.
# The sections books hold 0.5, 1.5 and 2013-05-02 09:30:15 in A1 to A3
# under [<1]hh:mm;[h]:mm, a format with a section for each range of values
# (a time of day below one day, elapsed hours from one day on), as openpyxl
# writes it and as LibreOffice saves it as .xls.
# Needs python3-openpyxl and libreoffice-calc-nogui; the results are
# committed, so tests need neither.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$here" <<'PY'
import datetime, sys
from openpyxl import Workbook
here = sys.argv[1]

formats = ["hh:mm:ss", "h:mm AM/PM", "mm:ss", 'h"时"mm"分"ss"秒"', "[h]:mm:ss", "yyyy-mm-dd"]
for iso, name in ((False, "openpyxl-serial-times.xlsx"), (True, "openpyxl-iso-times.xlsx")):
    wb = Workbook(iso_dates=iso)
    ws = wb.active
    ws.title = "明细"
    for row, code in enumerate(formats, start=1):
        ws[f"A{row}"] = datetime.datetime(2013, 5, 2, 9, 30, 15)
        ws[f"A{row}"].number_format = code
    wb.save(f"{here}/{name}")

wb = Workbook()
ws = wb.active
ws.title = "明细"
for ref, value in (("A1", 0.5), ("A2", 1.5), ("A3", datetime.datetime(2013, 5, 2, 9, 30, 15))):
    ws[ref] = value
    ws[ref].number_format = "[<1]hh:mm;[h]:mm"
wb.save(f"{here}/openpyxl-sections.xlsx")
PY
cp "$here/openpyxl-serial-times.xlsx" "$work/libreoffice-times.xlsx"
cp "$here/openpyxl-sections.xlsx" "$work/libreoffice-sections.xlsx"
for book in libreoffice-times libreoffice-sections; do
  soffice --headless -env:UserInstallation="file://$work/profile" --convert-to xls:"MS Excel 97" \
    --outdir "$work/out" "$work/$book.xlsx" >/dev/null
  cp "$work/out/$book.xls" "$here/"
done
