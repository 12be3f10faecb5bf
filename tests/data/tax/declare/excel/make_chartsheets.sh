#!/usr/bin/env bash
# Makes the workbooks of this folder whose first sheet is a chart sheet,
# once, with the programs users have: openpyxl and xlsxwriter each write a
# chart sheet "图表" before the worksheet "明细", whose A1 holds the text
# 0101. Needs python3-openpyxl and python3-xlsxwriter; the results are
# committed, so tests need neither.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 - "$here" <<'PY'
import sys
here = sys.argv[1]

from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference

wb = Workbook()
ws = wb.active
ws.title = "明细"
ws["A1"] = "0101"
for row, amount in enumerate([100, 200, 300], start=1):
    ws[f"B{row}"] = amount
chart = BarChart()
chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=3))
sheet = wb.create_chartsheet("图表", 0)
sheet.add_chart(chart)
wb.save(f"{here}/openpyxl-chartsheet.xlsx")

import xlsxwriter

wb = xlsxwriter.Workbook(f"{here}/xlsxwriter-chartsheet.xlsx")
sheet = wb.add_chartsheet("图表")
ws = wb.add_worksheet("明细")
ws.write_string("A1", "0101")
for row, amount in enumerate([100, 200, 300]):
    ws.write_number(row, 1, amount)
chart = wb.add_chart({"type": "column"})
chart.add_series({"values": "='明细'!$B$1:$B$3"})
sheet.set_chart(chart)
sheet.activate()
wb.close()
PY
