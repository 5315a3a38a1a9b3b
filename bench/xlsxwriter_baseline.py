#!/usr/bin/python3
"""The same workbook as excelexport_bench, written by python3-xlsxwriter in
constant-memory mode: the yardstick for the export's speed.

usage: xlsxwriter_baseline.py [SECTIONS SHOTS_PER_SECTION]   (default 1000 100)
"""
import os
import sys
import tempfile
import time

import xlsxwriter

HEADERS = ["TypeShot", "Length", "Depth IN", "Depth OUT", "Heading IN", "Heading OUT",
           "Pitch IN", "Pitch OUT", "Left", "Right", "Up", "Down", "Temperature", "Time",
           "Marker"]


def write(path, sections, shots):
    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    for s in range(sections):
        name = "P%d" % (s % 100)
        sheet_name = name if s < 100 else "%s(%d)" % (name, s // 100 + 1)
        sheet = book.add_worksheet(sheet_name)
        sheet.write_string("A1", name)
        sheet.write_string("A2", "Direction: SURVEY_IN")
        sheet.write_string("B2", "Unit: METRIC")
        sheet.write_string("A3", "Date: 2023-06-05")
        for col, text in enumerate(HEADERS):
            sheet.write_string(4, col, text)
        for k in range(shots):
            row = 5 + k
            sheet.write_string(row, 0, "STD")
            sheet.write_number(row, 1, (k % 3000) / 100.0)
            sheet.write_number(row, 2, k / 100.0)
            sheet.write_number(row, 3, (k + 7) / 100.0)
            sheet.write_number(row, 4, ((k * 37) % 3600) / 10.0)
            sheet.write_number(row, 5, ((k * 41) % 3600) / 10.0)
            sheet.write_number(row, 6, (k % 900 - 450) / 10.0)
            sheet.write_number(row, 7, (k % 700 - 350) / 10.0)
            sheet.write_number(row, 8, 1.25)
            sheet.write_number(row, 9, 0.5)
            sheet.write_number(row, 10, 2.0)
            sheet.write_number(row, 11, 0.75)
            sheet.write_number(row, 12, (150 + k % 100) / 10.0)
            sheet.write_string(row, 13, "2023-06-05T%02d:%02d:%02d.000" % (k % 24, k % 60, k % 60))
            sheet.write_number(row, 14, k % 256)
    book.close()


def main():
    sections = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    shots = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    path = os.path.join(tempfile.gettempdir(), "quavin_baseline.xlsx")
    start = time.perf_counter()
    write(path, sections, shots)
    elapsed = time.perf_counter() - start
    os.remove(path)
    print("python3-xlsxwriter: %d shots in %.0f ms" % (sections * shots, elapsed * 1000))


if __name__ == "__main__":
    main()
