#!/usr/bin/python3
"""Dumps a workbook as lines the export test compares against.

SHEET <tab> name as JSON, then for every non-empty cell of that sheet, row by row:
CELL <tab> A1 reference <tab> kind (text, int, float) <tab> value as JSON.
"""
import json
import sys

import openpyxl


def kind(value):
    if isinstance(value, str):
        return "text"
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, int):
        return "int"
    if isinstance(value, float):
        return "float"
    return type(value).__name__


def main(path):
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        print("SHEET\t" + json.dumps(sheet.title))
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    print("CELL\t%s\t%s\t%s" % (cell.coordinate, kind(cell.value),
                                                 json.dumps(cell.value)))


if __name__ == "__main__":
    main(sys.argv[1])
