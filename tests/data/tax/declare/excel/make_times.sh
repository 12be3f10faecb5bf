#!/usr/bin/env bash
# Makes the workbooks of this folder that hold one moment under formats of
# time, once. openpyxl writes one book twice, with serial numbers and with
# ISO 8601 texts (cells of type "d"); LibreOffice Calc saves the first as
# .xls. The sheet "明细" holds 2013-05-02 09:30:15 in A1 to A6 under
# hh:mm:ss, h:mm AM/PM, mm:ss, h"时"mm"分"ss"秒", [h]:mm:ss and yyyy-mm-dd.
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
PY
cp "$here/openpyxl-serial-times.xlsx" "$work/libreoffice-times.xlsx"
soffice --headless -env:UserInstallation="file://$work/profile" --convert-to xls:"MS Excel 97" \
  --outdir "$work/out" "$work/libreoffice-times.xlsx" >/dev/null
cp "$work/out/libreoffice-times.xls" "$here/"
